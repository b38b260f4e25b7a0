#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/ui/account/login_view.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/shell/settings_window.hpp"
#include "app/ui/style/accessibility_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/widgets.hpp"
#include "app/ui/tournaments/category_editor.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/new_tournament_view.hpp"
#include "app/ui/tournaments/sync_strip.hpp"
#include "app/ui/tournaments/tournament_list.hpp"
#include "tools/publish/publish.hpp"
#include "tools/standin/standin.hpp"

#include <csignal>

using namespace quelvas;
using namespace quelvas::kit;
using namespace quelvas::ui;
using Screen = RootView::Screen;

Q_DECLARE_METATYPE(Screen)

namespace {

QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
  p.setColor(QPalette::ButtonText, Qt::white);
  return p;
}

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

  QTemporaryDir data_;
  testing::Online online_;

  // The environment a normal run reads, pointed at this test's core.
  void useCore(const QString& binary) {
    qputenv("QUELVAS_CORE_BIN", binary.toUtf8());
    qputenv("QUELVAS_DATA_DIR", data_.path().toUtf8());
    qputenv("QUELVAS_CUENTAS", online_.base().toUtf8());
    qputenv("QUELVAS_API", online_.api().toUtf8());
  }

  static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

  // The running core's process id, from the lock file of `dir`.
  static qint64 corePid(const QString& dir) {
    QFile lock(QDir(dir).filePath(QStringLiteral("quelvas-core.lock")));
    if (!lock.open(QIODevice::ReadOnly)) return 0;
    return lock.readAll().trimmed().toLongLong();
  }
  static QString createTournament(AppModel& model, const QString& name) {
    wire::TournamentBody body;
    body.name = ss(name);
    body.date = "2025-05-10";
    wire::CategoryBody c;
    c.name = "Todo Competidor";
    body.categories.push_back(c);
    auto r = testing::await(model.api().createTournament(body));
    return r ? qs(r->id) : QString();
  }
  static bool listed(MainView* view, const QString& id) { return view->list()->model()->find(id) >= 0; }
  // A tournament's publication mark in the list.
  static QString rowMark(MainView* view, const QString& id) {
    const int row = view->list()->model()->find(id);
    return row < 0 ? QString() : view->list()->model()->index(row).data(TournamentListModel::syncTextRole).toString();
  }
  static SyncStrip* strip(RootView* root) { return root->current()->findChild<SyncStrip*>(); }
  // Signs in through the window's sign-in form (`form`), as the organiser does.
  void signInWith(LoginView* form) {
    QTest::keyClicks(form->emailField(), online_.email());
    QTest::keyClicks(named<QLineEdit>(form, "contrasena"), online_.password());
    QTest::mouseClick(named<QPushButton>(form, "entrar"), Qt::LeftButton);
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    useCore(testing::coreBinary());
  }

  // A failed start shows the failure with its text; "Reintentar" starts
  // again, any number of times.
  void failedStartThenRetry() {
    useCore(data_.filePath("no-such-core"));
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::failed; }));
    auto* failed = qobject_cast<StartupFailedView*>(w.root()->current());
    QVERIFY(failed);
    auto labels = failed->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
      return l->text() == QStringLiteral("No se encontró el núcleo en %1.").arg(data_.filePath("no-such-core"));
    }));
    auto* retry = failed->findChild<PrimaryButton*>();
    QCOMPARE(retry->text(), QStringLiteral("Reintentar"));
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::failed && w.root()->current() != failed; }));

    useCore(testing::coreBinary());
    retry = w.root()->current()->findChild<PrimaryButton*>();
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    testing::await(model.stop());
  }

  // A core that refuses to start: its words without the log's prefix, whole,
  // wrapped within 440 points; of "Abriendo…" nothing is left drawn, also
  // when the start fails at once (no core where it should be).
  void failedStartShowsTheWholeMessage() {
    QFile file(data_.filePath("un-archivo-con-un-nombre-bastante-largo-donde-iba-la-carpeta-de-datos"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("QUELVAS_DATA_DIR", (file.fileName() + "/datos").toUtf8());
    AppModel model;
    MainWindow w(model);
    w.resize(1180, 760);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::failed; }));
    useCore(testing::coreBinary());
    QLabel* message = nullptr;
    for (auto* l : w.root()->current()->findChildren<QLabel*>()) {
      if (l->text().startsWith(QStringLiteral("El núcleo no arrancó: "))) message = l;
    }
    QVERIFY(message);
    QVERIFY2(!message->text().contains(QStringLiteral("[quelvas-core]")), qPrintable(message->text()));
    QVERIFY2(!message->text().contains(QRegularExpression(R"(\d{4}/\d{2}/\d{2} \d{2}:)")), qPrintable(message->text()));
    QVERIFY(message->text().contains(QStringLiteral("un-archivo-con-un-nombre-bastante-largo")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(message->isVisible());
    QVERIFY(message->width() <= 440);
    QVERIFY(message->width() >= 400);  // a long text takes the room it has
    const int needed = message->heightForWidth(message->width());
    QVERIFY2(message->height() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(message->height()).arg(needed)));
    QVERIFY(needed >= 2 * message->fontMetrics().lineSpacing());  // wrapped, not cut

    // No core where it should be: the start fails before the window paints.
    useCore(data_.filePath("no-such-core"));
    AppModel other;
    MainWindow again(other);
    again.show();
    QCOMPARE(again.root()->screen(), Screen::failed);
    for (auto* opening : again.root()->findChildren<StartingView*>()) QVERIFY(!opening->isVisible());
    useCore(testing::coreBinary());
  }

  // The day's copy that fails at the start (a file named "backups" where the
  // folder should be): the window says so once, above the screen, naming
  // the folder, until "Entendido"; the core serves all the same.
  void aFailedDailyCopyIsSaidOnce() {
    QTemporaryDir folder;
    QFile blocker(QDir(folder.path()).filePath(QStringLiteral("backups")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("QUELVAS_DATA_DIR", folder.path().toUtf8());
    AppModel model;
    QSignalSpy notices(&model, &AppModel::startNoticeChanged);
    MainWindow w(model);
    w.resize(1180, 760);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    StartNotice* notice = w.root()->startNotice();
    QVERIFY(waitFor([&] { return notice->isVisible(); }));
    const QString said = notice->message();
    QVERIFY2(said.startsWith(QStringLiteral("no se pudo hacer la copia de seguridad del día: no se puede escribir en "
                                            "la carpeta de copias de seguridad ") +
                             blocker.fileName()),
             qPrintable(said));
    QCOMPARE(model.startNotice(), said);
    QCOMPARE(notices.count(), 1);
    // The core answers as usual.
    QVERIFY(testing::await(model.api().getSession()).has_value());

    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    QVERIFY(!notice->isVisible());
    QVERIFY(model.startNotice().isEmpty());
    // The same notice again (a stream that connects anew gets it first) is
    // not shown again.
    testing::await(model.handle(CoreEvent{QString::fromLatin1(wire::kCoreNotice),
                                          QByteArray::fromStdString(wire::encodeJSON(
                                              wire::toJson(wire::CoreNotice{ss(said)})))}));
    QVERIFY(!notice->isVisible());
    QCOMPARE(notices.count(), 2);
    testing::await(model.stop());
    useCore(testing::coreBinary());
  }

  // A second window on the same data folder: its start is refused with what
  // to do about it, and once the first window has closed, "Reintentar"
  // opens it.
  void secondWindowOnTheSameFolder() {
    AppModel first;
    MainWindow one(first);
    one.show();
    QVERIFY(waitFor([&] { return one.root()->screen() == Screen::login; }));
    QFile lock(data_.filePath(QStringLiteral("quelvas-core.lock")));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(lock.readAll().trimmed());

    AppModel second;
    MainWindow two(second);
    two.show();
    QVERIFY(waitFor([&] { return two.root()->screen() == Screen::failed; }));
    const QString said = QStringLiteral(
                             "El núcleo no arrancó: ya hay un núcleo abierto sobre esta base (pid %1). Cierra la "
                             "otra ventana de Quelvas ZAV y pulsa Reintentar.")
                             .arg(pid);
    auto labels = two.root()->current()->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == said; }));

    testing::await(first.stop());
    one.close();
    QTest::mouseClick(two.root()->current()->findChild<PrimaryButton*>(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return two.root()->screen() == Screen::login; }));
    testing::await(second.stop());
  }

  void noCoreRunStaysOpening() {
    qputenv("QUELVAS_NO_CORE", "");
    qunsetenv("QUELVAS_DATA_DIR");
    AppModel model;
    MainWindow w(model);
    w.show();
    QCOMPARE(w.root()->screen(), Screen::starting);
    QVERIFY(w.root()->current()->findChild<QProgressBar*>());
    QVERIFY(!model.starting());
    qunsetenv("QUELVAS_NO_CORE");
    useCore(testing::coreBinary());
  }

  void signInRefusals_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("credentials") << 401 << "INVALID_CREDENTIALS" << "El email o la contraseña no coinciden.";
    QTest::newRow("role") << 403 << "ROLE_NOT_ALLOWED"
                          << "Esta cuenta no puede operar quelvas. Pídele a un admin que te dé acceso.";
    QTest::newRow("rate") << 429 << "RATE_LIMITED" << "Demasiados intentos. Espera un minuto y vuelve a probar.";
    QTest::newRow("too old") << 426 << "APP_TOO_OLD"
                             << "Esta versión de la app ya no se acepta. Actualízala para seguir.";
    QTest::newRow("other code") << 409 << "CUENTA_BLOQUEADA" << "la cuenta está bloqueada";
  }
  void signInRefusals() {
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, shown);
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    auto* login = qobject_cast<LoginView*>(w.root()->current());
    online_.accounts().setFault("/v1/auth/login",
                                standin::Fault::error(status, code.toStdString(), "la cuenta está bloqueada"), 1);
    QTest::keyClicks(login->emailField(), online_.email());
    QTest::keyClicks(named<QLineEdit>(login, "contrasena"), "clave");
    QSignalSpy done(login, &LoginView::finished);
    QTest::keyClick(named<QLineEdit>(login, "contrasena"), Qt::Key_Return);
    QVERIFY(login->busy());
    QCOMPARE(named<QPushButton>(login, "entrar")->text(), QStringLiteral("Entrando…"));
    QVERIFY(!named<QPushButton>(login, "entrar")->isEnabled());
    QVERIFY(done.wait(10000));
    QCOMPARE(login->banner()->message(), shown);
    QVERIFY(login->banner()->isVisible());
    QCOMPARE(named<QLineEdit>(login, "contrasena")->text(), QStringLiteral("clave"));
    online_.accounts().clearFaults();
    testing::await(model.stop());
  }

  // The form's own rules, then a good sign-in reaches the main view.
  void signInToTheMainView() {
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    auto* login = qobject_cast<LoginView*>(w.root()->current());
    QCOMPARE(login->emailField()->accessibleName(), QStringLiteral("Email"));
    QCOMPARE(named<QLineEdit>(login, "contrasena")->accessibleName(), QStringLiteral("Contraseña"));

    QTest::keyClicks(login->emailField(), "organizador");  // no "@"
    QTest::keyClicks(named<QLineEdit>(login, "contrasena"), online_.password());
    QVERIFY(!named<QPushButton>(login, "entrar")->isEnabled());
    QTest::keyClick(named<QLineEdit>(login, "contrasena"), Qt::Key_Return);
    QVERIFY(!login->busy());

    login->emailField()->setText(" \t" + online_.email() + "\t ");  // blanks and tabs go
    QVERIFY(named<QPushButton>(login, "entrar")->isEnabled());
    // A failure below must not leave the next tests signed in.
    auto signOut = qScopeGuard([&] {
      if (model.session() && model.session()->user) testing::await(model.logout());
    });
    // The session's event can replace the form before its own answer comes
    // back, so the main view is what is waited for, not the form's end.
    QTest::mouseClick(named<QPushButton>(login, "entrar"), Qt::LeftButton);
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::main; }));
    QVERIFY(qobject_cast<MainView*>(w.root()->current()));

    // Settings with a session, then the sign-out back to the sign-in screen.
    w.openSettings();
    SettingsView* settings = w.settings();
    QVERIFY(settings);
    auto texts = [&] {
      QStringList out;
      for (auto* l : settings->findChildren<QLabel*>()) out << l->text();
      return out;
    };
    QVERIFY(texts().contains("Organizador de prueba"));
    QVERIFY(texts().contains("Admin"));
    QVERIFY(texts().contains(data_.path()));
    QVERIFY(texts().contains(kit::qs(model.core()->announce().version)));
    QPushButton* out = nullptr;
    for (auto* b : settings->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("Cerrar sesión…")) out = b;
    }
    QVERIFY(out);
    // Return and Enter press none of its buttons.
    const QString leak = returnEverywhere(settings);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    // Return and Enter keep the session: "Cancelar" is the default.
    QSignalSpy signedOut(settings, &SettingsView::signOutFinished);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      QVERIFY(clicksReach(settings));  // the question has closed a moment ago
      QTest::mouseClick(out, Qt::LeftButton);
      QPointer<QMessageBox> asked = settings->findChild<QMessageBox*>();
      QVERIFY(asked);
      ui::pressKey(asked, key);
      QVERIFY(asked->clickedButton());
      QCOMPARE(asked->clickedButton()->text(), QStringLiteral("Cancelar"));
      QVERIFY(waitFor([&] { return asked.isNull(); }));
    }
    QCOMPARE(signedOut.count(), 0);
    QVERIFY(model.session() && model.session()->user);
    QVERIFY(clicksReach(settings));
    QTest::mouseClick(out, Qt::LeftButton);
    auto* box = settings->findChild<QMessageBox*>();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("¿Cerrar sesión en este equipo?"));
    for (auto* b : box->buttons()) {
      if (b->text() == QStringLiteral("Cerrar sesión")) QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(signedOut.wait(10000));
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    QVERIFY(waitFor([&] { return texts().contains("Sin sesión."); }));
    settings->close();
    testing::await(model.stop());
  }

  void settingsWithoutACore() {
    AppModel model;
    SettingsView settings(model);
    QStringList texts;
    for (auto* l : settings.findChildren<QLabel*>()) texts << l->text();
    QVERIFY(texts.contains("Sin sesión."));
    QVERIFY(texts.contains("—"));  // no core: no version
    QVERIFY(settings.palette().color(QPalette::Window) != Palette::bg());
  }

  // While "Entrando…" waits for its answer the fields take no input; a
  // refusal gives them back with what they showed, and they take input again.
  void signInFieldsWaitForTheAnswer() {
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    auto* login = qobject_cast<LoginView*>(w.root()->current());
    QVERIFY(login);
    auto* password = named<QLineEdit>(login, "contrasena");
    QTest::keyClicks(login->emailField(), online_.email());
    QTest::keyClicks(password, "no-es-la-clave");
    QSignalSpy done(login, &LoginView::finished);
    QTest::mouseClick(named<QPushButton>(login, "entrar"), Qt::LeftButton);
    QVERIFY(login->busy());
    QTest::keyClicks(login->emailField(), "x");
    QTest::keyClick(password, Qt::Key_Backspace);
    QCOMPARE(login->emailField()->text(), online_.email());
    QVERIFY(login->emailField()->isReadOnly() && password->isReadOnly());
    QVERIFY(done.wait(10000));
    QVERIFY(w.root()->screen() == Screen::login);
    QCOMPARE(login->emailField()->text(), online_.email());
    QVERIFY(!login->emailField()->isReadOnly() && !password->isReadOnly());
    QTest::keyClick(password, Qt::Key_Backspace);
    QCOMPARE(password->text(), QStringLiteral("no-es-la-clav"));
  }

  // "Preferencias" closes with Escape and with Ctrl+W, as the other windows
  // and sheets do.
  void settingsCloseFromTheKeyboard_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
  }
  void settingsCloseFromTheKeyboard() {
    QFETCH(QKeySequence, keys);
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    w.openSettings();
    QPointer<SettingsView> settings = w.settings();
    QVERIFY(settings && settings->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(settings));
    QTest::keySequence(settings.data(), keys);
    QVERIFY(waitFor([&] { return settings.isNull() || !settings->isVisible(); }));
    QVERIFY(w.isVisible());
    testing::await(model.stop());
  }

  // The desktop's close button while a sheet is open over the main window is
  // never dropped: the sheet closes, then the window. While a question is
  // open it is brought forward and the window stays, to be answered.
  void closingTheWindowOverASheet() {
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    QPointer<QMessageBox> question = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quelvas ZAV"),
                                                     QStringLiteral("¿Seguro?"), QMessageBox::Cancel, &w);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->open();
    QVERIFY(w.blockingDialog() == question);
    QWindowSystemInterface::handleCloseEvent(w.windowHandle());  // as the desktop sends it
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();  // what the close started has run
    QVERIFY(question && question->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), question.data());
    QVERIFY(w.isVisible());
    question->reject();
    QVERIFY(waitFor([&] { return question.isNull(); }));

    QPointer<Sheet> sheet = new Sheet(&w);
    sheet->open();
    QVERIFY(w.blockingDialog() == sheet);
    QWindowSystemInterface::handleCloseEvent(w.windowHandle());
    QVERIFY(waitFor([&] { return !w.isVisible(); }));
    QVERIFY(sheet.isNull() || !sheet->isVisible());
    testing::await(model.stop());
  }

  // A core killed while the window is up: the failure shows over the screen
  // (and over the open sheet), the strip no longer says "Publicado", and
  // "Reiniciar el núcleo" starts it again on the same folder; the sheet keeps
  // what was typed and saves to the new core, whose events the screens follow.
  void aCoreThatStopsIsNoticedAndRestarted() {
    QTemporaryDir data;
    qputenv("QUELVAS_DATA_DIR", data.path().toUtf8());
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    QVERIFY(testing::await(model.login(online_.email(), online_.password())));
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::main; }));
    auto* main = qobject_cast<MainView*>(w.root()->current());
    QVERIFY(!w.root()->coreNotice()->isVisible());
    const QString published = createTournament(model, QStringLiteral("Copa Publicada"));
    QVERIFY(waitFor([&] { return rowMark(main, published) == QStringLiteral("Publicado"); }));
    main->openCreation();
    QPointer<NewTournamentView> sheet = main->sheet();
    QVERIFY(sheet);
    QTest::keyClicks(sheet->nameField(), "Copa del Lunes");
    auto* damas = sheet->findChild<ChipButton*>(QStringLiteral("categoria-Damas"));
    QVERIFY(damas);
    damas->click();

    const qint64 pid = corePid(data.path());
    QVERIFY(pid > 0);
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QVERIFY(waitFor([&] { return !model.coreFailure().isEmpty(); }));
    CoreNotice* notice = w.root()->coreNotice();
    QCOMPARE(notice->message(), QStringLiteral("El núcleo se detuvo."));
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->restartButton()->text(), QStringLiteral("Reiniciar el núcleo"));
    QCOMPARE(w.root()->current(), main);  // the screen and its sheet live on
    QVERIFY(sheet);
    QCOMPARE(strip(w.root())->stateLabel()->text(), QStringLiteral("No se publica: el núcleo no está en marcha"));
    QCOMPARE(rowMark(main, published), strip(w.root())->stateLabel()->text());  // the row says the same
    QVERIFY(!strip(w.root())->syncButton()->isEnabled());
    // A save meanwhile says why, and keeps the sheet with what it holds.
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !sheet->busy(); }));
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->nameField()->text(), QStringLiteral("Copa del Lunes"));

    // The sheet holds the window: the notice comes over it too.
    QPointer<QMessageBox> box = notice->box();
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), sheet.data());
    QCOMPARE(box->text(), QStringLiteral("El núcleo se detuvo."));
    QAbstractButton* restart = nullptr;
    for (auto* b : box->buttons()) {
      if (b->text() == QStringLiteral("Reiniciar el núcleo")) restart = b;
    }
    QVERIFY(restart);
    QTest::mouseClick(restart, Qt::LeftButton);
    QVERIFY(waitFor([&] { return model.core() && !model.starting(); }));
    QVERIFY(model.coreFailure().isEmpty());
    QVERIFY(waitFor([&] { return !notice->isVisible() && box.isNull(); }));
    QVERIFY(corePid(data.path()) != pid);  // the stale lock was taken over
    QVERIFY(strip(w.root())->syncButton()->isEnabled());
    QVERIFY(strip(w.root())->stateLabel()->text() != QStringLiteral("No se publica: el núcleo no está en marcha"));
    QVERIFY(waitFor([&] { return rowMark(main, published) == QStringLiteral("Publicado"); }));

    // "Crear torneo" now saves what was typed before the core stopped.
    QVERIFY(sheet);
    QVERIFY(clicksReach(sheet));  // the organiser's next click, not the one on the box
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
    auto all = testing::await(model.api().listTournaments());
    QVERIFY(all);
    QStringList names;
    for (const auto& t : *all) names << qs(t.name);
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Copa Publicada"), QStringLiteral("Copa del Lunes")}));
    // The new core's events reach the screens.
    const QString other = createTournament(model, QStringLiteral("Copa del Martes"));
    QVERIFY(!other.isEmpty());
    QVERIFY(waitFor([&] { return listed(main, other); }));

    // Stopped again with no sheet open: the notice's own button, as a screen
    // reader presses it, starts it again.
    const qint64 second = corePid(data.path());
    QCOMPARE(::kill(static_cast<pid_t>(second), SIGKILL), 0);
    QVERIFY(waitFor([&] { return notice->isVisible(); }));
    QVERIFY(!notice->box());
    QVERIFY(doAction(findAccessible(&w, QAccessible::Button, QStringLiteral("Reiniciar el núcleo")),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(waitFor([&] { return model.core() && !model.starting() && !notice->isVisible(); }));
    QVERIFY(corePid(data.path()) != second);
    testing::await(model.stop());
    useCore(testing::coreBinary());
  }

  // The service ends the session while the window is up: the data stays open
  // and the strip says that publishing waits for a sign-in, with the way to
  // do it. A later start at a venue without internet opens the data offline
  // with the account's last name; nothing is published meanwhile.
  void anEndedSessionKeepsTheDataOpen() {
    QTemporaryDir data;
    qputenv("QUELVAS_DATA_DIR", data.path().toUtf8());
    online_.accounts().setAccessLifetime(std::chrono::seconds(30));  // every use renews
    const QString sessionLine = QStringLiteral("Sin sesión: inicia sesión para publicar");
    QString made;
    {
      AppModel model;
      MainWindow w(model);
      w.show();
      QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
      QVERIFY(testing::await(model.login(online_.email(), online_.password())));
      QVERIFY(waitFor([&] { return w.root()->screen() == Screen::main; }));
      auto* main = qobject_cast<MainView*>(w.root()->current());
      made = createTournament(model, QStringLiteral("Copa de Invierno"));
      QVERIFY(waitFor([&] { return listed(main, made); }));

      online_.accounts().setClock([] { return std::chrono::system_clock::now() + std::chrono::days(31); });
      testing::await(model.syncNow());
      QVERIFY(waitFor([&] { return model.sessionEnded(); }));
      QCOMPARE(w.root()->current(), main);
      SyncStrip* s = strip(w.root());
      QCOMPARE(s->stateLabel()->text(), sessionLine);
      QCOMPARE(rowMark(main, made), sessionLine);  // the row says the same, not "No se pudo publicar"
      QCOMPARE(s->userLabel()->text(), QStringLiteral("Organizador de prueba"));
      QVERIFY(s->signInButton()->isVisible());

      // Signing in again from the strip.
      online_.accounts().setClock([] { return std::chrono::system_clock::now(); });
      QTest::mouseClick(s->signInButton(), Qt::LeftButton);
      QPointer<SignInSheet> sheet = w.findChild<SignInSheet*>();
      QVERIFY(sheet);
      // Return in the password signs in, as on the sign-in screen.
      QTest::keyClicks(sheet->form()->emailField(), online_.email());
      auto* password = named<QLineEdit>(sheet->form(), "contrasena");
      QTest::keyClicks(password, online_.password());
      QTest::keyClick(password, Qt::Key_Return);
      QVERIFY(waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
      QVERIFY(model.session()->user);
      QVERIFY(!s->signInButton()->isVisible());
      QVERIFY(s->stateLabel()->text() != sessionLine);
      QVERIFY(rowMark(main, made) != sessionLine);

      // Ended again, and the window closed.
      online_.accounts().setClock([] { return std::chrono::system_clock::now() + std::chrono::days(31); });
      testing::await(model.syncNow());
      QVERIFY(waitFor([&] { return model.sessionEnded(); }));
      testing::await(model.stop());
    }
    online_.accounts().setClock([] { return std::chrono::system_clock::now(); });
    online_.accounts().setAccessLifetime(std::chrono::seconds(15 * 60));

    // No internet at the venue: the account service cannot be reached.
    const size_t published = online_.publisher().count(publish::Route::Ops);
    qputenv("QUELVAS_CUENTAS", "http://127.0.0.1:1");
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::main; }));
    auto* main = qobject_cast<MainView*>(w.root()->current());
    QVERIFY(waitFor([&] { return listed(main, made); }));
    SyncStrip* s = strip(w.root());
    QCOMPARE(s->stateLabel()->text(), sessionLine);
    QCOMPARE(rowMark(main, made), sessionLine);
    QCOMPARE(s->userLabel()->text(), QStringLiteral("Organizador de prueba"));
    QVERIFY(s->signInButton()->isVisible());
    // Signing in needs the service: the sheet says so and stays. (Opened as
    // a screen reader does, closed with Escape.)
    QVERIFY(doAction(findAccessible(&w, QAccessible::Button, QStringLiteral("Iniciar sesión")),
                     QAccessibleActionInterface::pressAction()));
    QVERIFY(waitFor([&] { return w.findChild<SignInSheet*>() != nullptr; }));
    QPointer<SignInSheet> sheet = w.findChild<SignInSheet*>();
    QVERIFY(sheet);
    QSignalSpy done(sheet->form(), &LoginView::finished);
    signInWith(sheet->form());
    QVERIFY(done.wait(10000));
    QCOMPARE(sheet->form()->banner()->message(), QStringLiteral("Sin conexión. Revisa el internet e inténtalo de nuevo."));
    QVERIFY(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
    QCOMPARE(online_.publisher().count(publish::Route::Ops), published);
    testing::await(model.stop());
    useCore(testing::coreBinary());
  }

  // Right after signing in, the strip shows no failure of the time nobody
  // was signed in (the queue waited for the session, it did not fail).
  void signingInShowsNoFailureOfTheSignedOutTime() {
    QTemporaryDir data;
    qputenv("QUELVAS_DATA_DIR", data.path().toUtf8());
    AppModel model;
    MainWindow w(model);
    w.show();
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::login; }));
    QVERIFY(!createTournament(model, QStringLiteral("Copa de Otoño")).isEmpty());
    // The sync worker finds nobody signed in.
    QVERIFY(QTest::qWaitFor([&] { return model.syncStatus() && model.syncStatus()->state == wire::SyncState::error; },
                            20000));
    QStringList shown;
    connect(&model, &AppModel::sessionChanged, this, [&] {
      if (w.root()->screen() == Screen::main) shown << strip(w.root())->stateLabel()->text();
    });
    signInWith(qobject_cast<LoginView*>(w.root()->current()));
    QVERIFY(waitFor([&] { return w.root()->screen() == Screen::main; }));
    QVERIFY(!shown.isEmpty());
    QVERIFY2(!shown.contains(QStringLiteral("No se pudo publicar")), qPrintable(shown.join(" | ")));
    testing::await(model.stop());
    useCore(testing::coreBinary());
  }

  // The painted colours follow the application palette, light to dark.
  void paletteFollowsTheAppearance() {
    AppModel model;
    RootView root(model);
    root.resize(300, 200);
    auto corner = [&] { return root.grab().toImage().pixelColor(2, 2); };
    QCOMPARE(corner(), Theme::color(Tone::bg, false));
    QPalette light = QApplication::palette();
    QApplication::setPalette(darkPalette());
    QVERIFY(Theme::instance().dark());
    QCOMPARE(corner(), Theme::color(Tone::bg, true));
    QCOMPARE(Palette::border(), QColor::fromRgbF(1, 1, 1, 0.10f));
    QApplication::setPalette(light);
    QVERIFY(!Theme::instance().dark());
    QCOMPARE(corner(), Theme::color(Tone::bg, false));
  }

  // Closing the last window quits and stops the core, leaving no lock file.
  // (The event loop of a test is not the application's: the notice of the
  // last window closing is sent by hand.)
  void closingTheWindowStopsTheCore() {
    AppModel model;
    installQuitPaths(model);
    auto* w = new MainWindow(model);
    w->show();
    QVERIFY(waitFor([&] { return w->root()->screen() == Screen::login; }));
    QString lock = data_.filePath("quelvas-core.lock");
    QVERIFY(QFile::exists(lock));
    QSignalSpy core(&model, &AppModel::coreChanged);
    w->close();
    QMetaObject::invokeMethod(qApp, "lastWindowClosed");
    QVERIFY(core.count() > 0 || core.wait(10000));
    QVERIFY(waitFor([&] { return !QFile::exists(lock); }));
    QVERIFY(!model.core());
    delete w;
  }

  // The program itself: SIGTERM ends it, and its core with it.
  void theProgramStopsItsCoreOnSigterm() {
    QTemporaryDir data;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUELVAS_DATA_DIR", data.path());
    env.insert("QUELVAS_CORE_BIN", testing::coreBinary());
    app.setProcessEnvironment(env);
    app.start(QFileInfo(testing::coreBinary()).dir().filePath("quelvas-zav"), {});
    QVERIFY(app.waitForStarted());
    QString lock = data.filePath("quelvas-core.lock");
    QVERIFY(waitFor([&] { return QFile::exists(lock); }));
    app.terminate();
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFile::exists(lock));
  }

  // Qt's own dialogs speak Spanish (last: the translators stay installed).
  void qtTextsInSpanish() {
    installSpanishTexts();
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
  }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
