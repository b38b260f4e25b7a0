#pragma once
// Whether what a label says is cut, told from its pixels: the rows of ink
// it paints against the rows its lines take when painted with room to spare.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include "app/ui/style/elided_label.hpp"

namespace quelvas::ui::testing {

// The rows of `image` (within `area`, all of it by default) that hold ink:
// a pixel that is not fully transparent.
inline QList<int> inkRows(const QImage& image, QRect area = {}) {
  if (area.isNull()) area = image.rect();
  area &= image.rect();
  QList<int> rows;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) {
        rows << y;
        break;
      }
    }
  }
  return rows;
}

// The rows of ink of `text` painted in one line at `font`, uncut.
inline int inkRowsOf(const QString& text, const QFont& font) {
  const QFontMetrics fm(font);
  QImage canvas(fm.horizontalAdvance(text) + 20, 4 * fm.height(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPoint(10, 2 * fm.height()), text);
  }
  return static_cast<int>(inkRows(canvas).size());
}

// What `w` paints (its children too) on a transparent ground.
inline QImage rendered(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The lines a label shows: an ElidedLabel's as laid out at its width, a
// plain label's one line.
inline QStringList shownLines(const QLabel* label) {
  if (auto* elided = qobject_cast<const ElidedLabel*>(label)) {
    return elided->shownLines(label->contentsRect().width());
  }
  return {label->text()};
}

// Whether the lines `label` shows are known: an ElidedLabel's, or a plain
// label's one line (word-wrapped, when its text fits its width).
inline bool knownLines(const QLabel* label) {
  if (qobject_cast<const ElidedLabel*>(label)) return true;
  if (label->textFormat() == Qt::RichText ||
      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())) || label->text().contains(u'\n')) {
    return false;
  }
  return !label->wordWrap() || label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

// How many rows of its letters' ink `label` cuts off (0: all shown), as it
// stands now. Only for labels whose lines are known (knownLines).
inline int cutRows(QLabel* label) {
  int whole = 0;
  for (const QString& line : shownLines(label)) whole += inkRowsOf(line, label->font());
  return whole - static_cast<int>(inkRows(rendered(label)).size());
}

// Each shown label of text under `root` (itself included) that cuts its
// letters: its text and how many rows it cuts. Labels of several lines
// wrapped by the toolkit are left out (their lines are its own).
inline QStringList cutLabels(QWidget* root) {
  QList<QLabel*> labels = root->findChildren<QLabel*>();
  if (auto* self = qobject_cast<QLabel*>(root)) labels.prepend(self);
  QStringList out;
  for (QLabel* l : labels) {
    if (!l->isVisible() || l->text().trimmed().isEmpty() || !knownLines(l)) continue;
    if (const int cut = cutRows(l); cut != 0) {
      out << QStringLiteral("«%1» (%2 rows, %3 px high)").arg(l->text()).arg(cut).arg(l->height());
    }
  }
  return out;
}

}  // namespace quelvas::ui::testing
