#pragma once
// A text cut short with "…" when it does not fit: line breaks and runs of
// white space show as one space, so a text of many lines (or a whole page of
// markup, shown as text) keeps to one line's height. Given more lines, the
// words wrap onto them (a word wider than a line breaks where it must) and
// the last one is cut; given no limit (0), every word is shown, wrapped.
// text() keeps the whole of it, and so does the tooltip while it is cut. An
// end that must stay (a score after a name) can be kept whole: what comes
// before it gives way.
// Each line is as tall as its letters reach (see lineHeight).
#include <QLabel>
#include <QStringList>

namespace quelvas::ui {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  // At most `lines` lines (one by default); 0: as many as the text takes.
  void setMaximumLines(int lines);
  int maximumLines() const { return lines_; }
  // The end of the text that is never cut while the text ends with it (the
  // last line's, with more lines); empty: none.
  void setKeptEnd(const QString& end);
  const QString& keptEnd() const { return kept_; }
  // The lines shown when the text has `width` pixels.
  QStringList shownLines(int width) const;

  bool hasHeightForWidth() const override { return lines_ != 1; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  struct Shown {
    QStringList lines;
    bool cut = false;  // the text goes on past the last line
  };
  Shown layOut(int width) const;
  // The height of `lines` lines, without the reach of the first above and of
  // the last below.
  int blockHeight(int lines) const;
  // The text as one line.
  QString line() const;
  int lines_ = 1;
  QString kept_;
};

}  // namespace quelvas::ui
