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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/ui/shell/login_view.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/shell/settings_window.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/widgets.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "tools/standin/standin.hpp"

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
    QSignalSpy done(login, &LoginView::finished);
    QTest::mouseClick(named<QPushButton>(login, "entrar"), Qt::LeftButton);
    QVERIFY(done.wait(10000));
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
