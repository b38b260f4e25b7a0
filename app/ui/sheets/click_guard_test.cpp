// Clicks that would land where the organiser did not aim, offscreen: kept
// from the window beneath a dialog, and the second press of a double click
// kept from a control the first one put under the pointer.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "app/ui/sheets/click_guard.hpp"
#include "app/ui/style/app_style.hpp"

using namespace quelvas::ui;

namespace {

// A widget that counts the presses, releases and double clicks it gets.
class MouseCounter : public QWidget {
 public:
  using QWidget::QWidget;
  int events = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++events; }
  void mouseReleaseEvent(QMouseEvent*) override { ++events; }
  void mouseDoubleClickEvent(QMouseEvent*) override { ++events; }
};

// Presses and releases of the left button at `local` of `window`, through the
// platform's door (the pointer's path Qt follows: the widget under it, the
// mouse grab, its own double-click detection), at time `t` in milliseconds.
void pointer(QWidget* window, QPoint local, QEvent::Type type, int t) {
  QWindow* w = window->windowHandle();
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  qt_handleMouseEvent(w, local, w->mapToGlobal(local), held, Qt::LeftButton, type, Qt::NoModifier, t);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // what the click moved has moved
}

// Two clicks, the second `gap` ms after the first, at `first` and `second`.
void twoClicks(QWidget* window, QPoint first, QPoint second, int gap) {
  const int t = QTest::lastMouseTimestamp + 1000;
  pointer(window, first, QEvent::MouseButtonPress, t);
  pointer(window, first, QEvent::MouseButtonRelease, t + 20);
  pointer(window, second, QEvent::MouseButtonPress, t + gap);
  pointer(window, second, QEvent::MouseButtonRelease, t + gap + 20);
  QTest::lastMouseTimestamp = t + gap + 1000;  // later clicks are no double click of these
}

}  // namespace

class ClickGuardTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { useAppStyle(); }

  // Clicks meant for a dialog never reach the window beneath it: not while
  // it is open, not the second click of a double click that closed it, not
  // the release of a press that began over it (a row acting on release
  // would take it). The organiser's next click does.
  void clicksBeneathADialog_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("while it is open") << "open";
    QTest::newRow("right after it closed") << "after";
    QTest::newRow("released after it closed") << "release";
  }
  void clicksBeneathADialog() {
    QFETCH(QString, how);
    ClickGuard::install();
    QWidget host;
    host.resize(300, 200);
    auto* beneath = new MouseCounter(&host);
    beneath->setGeometry(host.rect());
    host.show();
    auto* dialog = new QDialog(&host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    const auto restore = qScopeGuard([interval = QApplication::doubleClickInterval()] {
      QApplication::setDoubleClickInterval(interval);
    });
    if (how == "open") {
      QTest::mouseClick(beneath, Qt::LeftButton);
      dialog->reject();
      QTest::mouseClick(beneath, Qt::LeftButton);
    } else if (how == "after") {
      QTest::mouseClick(close, Qt::LeftButton);
      QVERIFY(!dialog->isVisible());
      QTest::mouseClick(beneath, Qt::LeftButton);
      QTest::mouseDClick(beneath, Qt::LeftButton);
      QTest::mouseRelease(beneath, Qt::LeftButton);
    } else {
      QApplication::setDoubleClickInterval(1);  // the press outlasts the interval
      QTest::mousePress(close, Qt::LeftButton);
      dialog->hide();  // closed from elsewhere (its request ended)
      QTRY_VERIFY(!ClickGuard::holds(&host));
      QTest::mouseRelease(beneath, Qt::LeftButton);
    }
    QCOMPARE(beneath->events, 0);
    QTRY_VERIFY(!ClickGuard::holds(&host));
    QTest::mouseClick(beneath, Qt::LeftButton);
    QCOMPARE(beneath->events, 2);
  }

  // The second press of a double click reaches only the control the first
  // press reached, where it was: not one that appeared in its place, not
  // the next one moving up into it, not the first after it moved. Once the
  // interval has passed, or aimed at a control elsewhere, a click counts.
  void secondPressOfADoubleClick_data() {
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("gap");  // ms between the presses
    QTest::addColumn<int>("secondClicks");
    QTest::newRow("appears in its place") << "appears" << 150 << 0;
    QTest::newRow("appears, after the interval") << "appears" << 1500 << 1;
    QTest::newRow("moves up into its place") << "moves up" << 150 << 0;
    QTest::newRow("the same control, moved") << "moves itself" << 150 << 0;
    QTest::newRow("another control, aimed at") << "elsewhere" << 150 << 1;
  }
  void secondPressOfADoubleClick() {
    QFETCH(QString, scene);
    QFETCH(int, gap);
    QFETCH(int, secondClicks);
    ClickGuard::install();
    QWidget host;
    host.resize(300, 200);
    auto* column = new QVBoxLayout(&host);
    column->setSpacing(0);
    auto* first = new QPushButton(QStringLiteral("Poner en juego"), &host);
    auto* second = new QPushButton(QStringLiteral("Finalizar torneo"), &host);
    column->addWidget(first);
    column->addWidget(second);
    column->addStretch();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QPoint aim = first->geometry().center();
    QPoint then = aim;
    int firstClicks = 0, clicks = 0;
    connect(second, &QPushButton::clicked, [&] { ++clicks; });
    if (scene == "appears") {
      second->hide();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      connect(first, &QPushButton::clicked, [&] {
        first->hide();
        second->show();
      });
    } else if (scene == "moves up") {
      connect(first, &QPushButton::clicked, [&] { first->hide(); });
    } else if (scene == "moves itself") {
      connect(first, &QPushButton::clicked, [&] { column->insertSpacing(0, 4); });  // still under the pointer
    } else {
      then = second->geometry().center();
    }
    connect(first, &QPushButton::clicked, [&] { ++firstClicks; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    twoClicks(&host, aim, then, gap);
    if (scene == "moves up" || scene == "appears") QCOMPARE(host.childAt(aim), second);
    if (scene == "moves itself") QCOMPARE(host.childAt(aim), first);
    QCOMPARE(firstClicks, 1);
    QCOMPARE(clicks, secondClicks);
  }

  // In a list the rows are the controls: the row that moves up into the
  // place of the one the first click removed takes nothing of that double
  // click; a double click on a row that stays is delivered whole.
  void secondPressInAList_data() {
    QTest::addColumn<bool>("removes");
    QTest::newRow("the row goes, the next moves up") << true;
    QTest::newRow("the row stays") << false;
  }
  void secondPressInAList() {
    QFETCH(bool, removes);
    ClickGuard::install();
    QStringListModel names({QStringLiteral("Ana"), QStringLiteral("Bea"), QStringLiteral("Carla")});
    QListView view;
    view.setModel(&names);
    view.resize(200, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QStringList clicked;
    int doubled = 0;
    connect(&view, &QListView::clicked, [&](const QModelIndex& i) {
      clicked << i.data().toString();
      if (removes) names.removeRow(i.row());
    });
    connect(&view, &QListView::doubleClicked, [&] { ++doubled; });
    const QPoint at = view.viewport()->mapTo(&view, view.visualRect(names.index(0, 0)).center());
    twoClicks(&view, at, at, 150);
    QCOMPARE(clicked, QStringList{QStringLiteral("Ana")});
    QCOMPARE(names.rowCount(), removes ? 2 : 3);
    QCOMPARE(doubled, removes ? 0 : 1);
  }

  // A double click on one control that stays put is delivered whole: the
  // control gets both presses and the double click, and so does the parent
  // a child passes its presses to.
  void doubleClickOnOneControl_data() {
    QTest::addColumn<bool>("throughChild");
    QTest::newRow("the control itself") << false;
    QTest::newRow("a label on it") << true;
  }
  void doubleClickOnOneControl() {
    QFETCH(bool, throughChild);
    ClickGuard::install();
    QWidget host;
    host.resize(300, 200);
    auto* card = new MouseCounter(&host);
    card->setGeometry(20, 20, 200, 100);
    auto* label = new QLabel(QStringLiteral("Ana Rojas"), card);
    label->setGeometry(10, 10, 120, 30);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QPoint at = throughChild ? QPoint(40, 40) : QPoint(180, 100);
    QCOMPARE(host.childAt(at), throughChild ? static_cast<QWidget*>(label) : card);
    twoClicks(&host, at, at + QPoint(1, 1), 150);
    // Press, release, then the second press as the double click, release.
    QCOMPARE(card->events, 4);
  }
};

QTEST_MAIN(ClickGuardTest)
#include "click_guard_test.moc"
