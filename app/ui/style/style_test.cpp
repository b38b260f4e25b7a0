// The shared look, offscreen: how the application's style draws states in
// the light and the dark appearance, texts cut to their lines, the adaptive
// grid's rows.
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <map>

#include "app/ui/style/app_style.hpp"
#include "app/ui/style/appearance_testing.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/style/grid_layout.hpp"
#include "app/ui/style/palette.hpp"
#include "app/ui/style/segmented.hpp"
#include "app/ui/style/text_line.hpp"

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

  // Every push button is drawn in the palette's own colours, in either
  // appearance: on the secondary surface with rounded corners, not as a block
  // of the desktop's button grey; flat ones keep drawing no panel.
  void pushButtonsInThePalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void pushButtonsInThePalette() {
    QFETCH(bool, dark);
    useAppearance(dark);
    QWidget window;
    setBackgroundTone(&window, Tone::bg);
    window.resize(400, 60);
    auto* button = new QPushButton(QStringLiteral("Volver a sortear…"), &window);
    button->setGeometry(10, 10, 200, 34);
    auto* flat = new QPushButton(QStringLiteral("Corregir"), &window);
    flat->setFlat(true);
    flat->setGeometry(220, 10, 120, 34);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    const QColor fill = image.pixelColor(button->x() + 6, button->geometry().center().y());
    QCOMPARE(fill.rgb(), Theme::color(Tone::surface2, dark).rgb());
    QVERIFY(fill.rgb() != window.palette().color(QPalette::Button).rgb());
    // Rounded: the very corner is the window's background.
    QCOMPARE(image.pixelColor(button->geometry().topLeft()).rgb(), Theme::color(Tone::bg, dark).rgb());
    QCOMPARE(image.pixelColor(flat->x() + 6, flat->geometry().center().y()).rgb(), Theme::color(Tone::bg, dark).rgb());

    // The buttons a list paints in its rows look the same.
    QListView list;
    QImage row(QSize(200, 40), QImage::Format_ARGB32);
    row.fill(Theme::color(Tone::bg, dark));
    QStyleOptionButton painted;
    painted.rect = QRect(10, 4, 120, 32);
    painted.text = QStringLiteral("Corregir");
    painted.state = QStyle::State_Raised | QStyle::State_Enabled;
    painted.palette = list.palette();
    QPainter p(&row);
    list.style()->drawControl(QStyle::CE_PushButton, &painted, &p, &list);
    p.end();
    QCOMPARE(row.pixelColor(16, 20).rgb(), Theme::color(Tone::surface2, dark).rgb());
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
    label.ensurePolished();  // the application's style gives it room for its letters' reach
    QCOMPARE(label.heightForWidth(width), static_cast<int>(lines.size()) * lineHeight(label.font()));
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
};

QTEST_MAIN(StyleTest)
#include "style_test.moc"
