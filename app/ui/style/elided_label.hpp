#pragma once
// A one-line text cut short with "…" when it does not fit: line breaks and
// runs of white space show as one space, so a text of many lines (or a whole
// page of markup, shown as text) keeps to one line's height. text() keeps
// the whole of it, and so does the tooltip while it is cut.
#include <QLabel>

namespace quelvas::ui {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // The text as the one line shown.
  QString line() const;
};

}  // namespace quelvas::ui
