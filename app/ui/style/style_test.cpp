// The shared look, offscreen: how the application's style draws states in
// the light and the dark appearance, texts cut to their lines, the adaptive
// grid's rows; clicks kept from the window beneath a dialog.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <map>

#include "app/ui/style/app_style.hpp"
#include "app/ui/style/appearance_testing.hpp"
#include "app/ui/style/click_guard.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/grid_layout.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/segmented.hpp"

using namespace quelvas::ui;

namespace {

// Contrast ratio of two colours, as the web's accessibility guidelines
// count it (1 to 21).
double luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `image` have.
QRgb commonest(const QImage& image) {
  std::map<QRgb, int> count;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y)];
  return std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// Of the pixels of `image` inside `area`, the one that stands out most from
// `ground`.
QRgb mostApart(const QImage& image, const QRect& area, QRgb ground) {
  QRgb best = ground;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (contrast(image.pixel(x, y), ground) > contrast(best, ground)) best = image.pixel(x, y);
  return best;
}

// A button's text against the button's face.
double textContrast(QPushButton& button) {
  button.resize(button.sizeHint());
  const QImage image = button.grab().toImage();
  const QRgb face = commonest(image);
  return contrast(mostApart(image, image.rect().adjusted(4, 4, -4, -4), face), face);
}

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

}  // namespace

class StyleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { useAppStyle(); }
  void cleanup() { useAppearance(false); }

  // A disabled button's text reads as disabled in either appearance, also
  // when the palette gives disabled text the colour of enabled text.
  void disabledText_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void disabledText() {
    QFETCH(bool, dark);
    useAppearance(dark);
    QPushButton enabled(QStringLiteral("Guardar borrador"));
    QPushButton disabled(QStringLiteral("Guardar borrador"));
    disabled.setEnabled(false);
    const double on = textContrast(enabled);
    const double off = textContrast(disabled);
    QVERIFY2(on >= 4.5, qPrintable(QString::number(on)));
    QVERIFY2(off < on * 0.6, qPrintable(QStringLiteral("%1 against %2").arg(off).arg(on)));
    QVERIFY2(off >= 1.3, qPrintable(QString::number(off)));
  }

  // A check box's and a radio button's outline stands out from the box's
  // fill and from the window around it (at least 3 to 1).
  void indicatorOutline_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("radio");
    QTest::newRow("check box, light") << false << false;
    QTest::newRow("check box, dark") << true << false;
    QTest::newRow("radio button, light") << false << true;
    QTest::newRow("radio button, dark") << true << true;
  }
  void indicatorOutline() {
    QFETCH(bool, dark);
    QFETCH(bool, radio);
    useAppearance(dark);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(12, 12, 12, 12);
    QAbstractButton* button = radio ? static_cast<QAbstractButton*>(new QRadioButton(QStringLiteral("La cargo yo")))
                                    : new QCheckBox(QStringLiteral("3er lugar"));
    row->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStyleOptionButton option;
    option.initFrom(button);
    QRect box = button->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                                &option, button);
    box.translate(button->mapTo(&window, QPoint(0, 0)));
    const QImage image = window.grab().toImage();
    const QRgb inside = image.pixel(box.center());
    const QRgb around = image.pixel(box.left() - 4, box.center().y());
    // The outline crosses the box's middle row near its left side.
    const QRect edge(box.left() - 1, box.center().y(), 4, 1);
    const QRgb outline = mostApart(image, edge, inside);
    QVERIFY2(contrast(outline, inside) >= 3, qPrintable(QString::number(contrast(outline, inside))));
    QVERIFY2(contrast(outline, around) >= 3, qPrintable(QString::number(contrast(outline, around))));
  }

  // The chosen segment of a picker stands out from the others (the brand's
  // fill against theirs: in the light appearance the lime on white is 1.55 to
  // 1, a state that barely shows is under 1.2), and its text from its fill.
  void chosenSegment_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void chosenSegment() {
    QFETCH(bool, dark);
    useAppearance(dark);
    QCOMPARE(Theme::instance().dark(), dark);
    Segmented picker;
    picker.addSegment(QStringLiteral("Hoja de ronda"), 0);
    picker.addSegment(QStringLiteral("Grupos"), 1);
    picker.setValue(1);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    auto fillOf = [](QWidget* segment) {
      const QImage image = segment->grab().toImage();
      return commonest(image);
    };
    QPushButton* other = picker.segments()[0];
    QPushButton* chosen = picker.segments()[1];
    const QRgb chosenFill = fillOf(chosen);
    const double apart = contrast(chosenFill, fillOf(other));
    QVERIFY2(apart >= 1.5, qPrintable(QString::number(apart)));
    const QImage image = chosen->grab().toImage();
    const double text = contrast(mostApart(image, image.rect().adjusted(4, 4, -4, -4), chosenFill), chosenFill);
    QVERIFY2(text >= 4.5, qPrintable(QString::number(text)));
  }

  // A name in a space for two lines: it wraps, and what does not fit ends
  // in "…" on the second line (the whole name in the tooltip then).
  void elidedLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");  // the last one cut when `cut`
    QTest::addColumn<bool>("cut");
    QTest::newRow("one word") << "Ana" << QStringList{"Ana"} << false;
    QTest::newRow("two lines") << "Camila González" << QStringList{"Camila", "González"} << false;
    QTest::newRow("three words") << "Maximiliano Valenzuela Gutiérrez"
                                 << QStringList{"Maximiliano", "Valenzuela Gutiérrez"} << true;
    QTest::newRow("spaces and breaks") << "  Camila \n González " << QStringList{"Camila", "González"} << false;
  }
  void elidedLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(bool, cut);
    ElidedLabel label;
    label.setText(text);
    label.setMaximumLines(2);
    const QFontMetrics fm(label.font());
    // A little wider than the longest word given.
    int width = 0;
    for (const QString& word : text.simplified().split(u' ')) width = std::max(width, fm.horizontalAdvance(word) + 2);
    QStringList shown = label.shownLines(width);
    QCOMPARE(shown.size(), lines.size());
    if (cut) {
      // The rest, cut where the width ends.
      QVERIFY(shown.last().endsWith(QChar(0x2026)));
      QVERIFY(lines.last().startsWith(shown.last().chopped(1)));
      QVERIFY(shown.last().size() < lines.last().size());
      QVERIFY(fm.horizontalAdvance(shown.last()) <= width);
      shown.last() = lines.last();
    }
    QCOMPARE(shown, lines);
    label.setFixedWidth(width);
    QCOMPARE(label.heightForWidth(width), fm.height() + (static_cast<int>(lines.size()) - 1) * fm.lineSpacing());
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    label.grab();  // painted: the tooltip follows what is shown
    QCOMPARE(!label.toolTip().isEmpty(), cut);
    QCOMPARE(label.text(), text);
  }

  // Aligned to the top, the items of a grid row keep their own heights;
  // otherwise each gets the row's.
  void gridRows_data() {
    QTest::addColumn<bool>("topAligned");
    QTest::newRow("top") << true;
    QTest::newRow("filled") << false;
  }
  void gridRows() {
    QFETCH(bool, topAligned);
    QWidget host;
    auto* grid = new AdaptiveGridLayout(200, 16, &host);
    grid->setTopAligned(topAligned);
    QList<QWidget*> items;
    for (int h : {60, 140, 90}) {
      auto* w = new QWidget(&host);
      w->setMinimumHeight(h);
      grid->addWidget(w);
      items << w;
    }
    host.resize(3 * 200 + 2 * 16, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QList<int> heights = topAligned ? QList<int>{60, 140, 90} : QList<int>{140, 140, 140};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(items[i]->y(), 0);
      QCOMPARE(items[i]->height(), heights[i]);
    }
    QCOMPARE(grid->heightForWidth(host.width()), 140);
  }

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
};

QTEST_MAIN(StyleTest)
#include "style_test.moc"
