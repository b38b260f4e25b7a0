#pragma once
// A one-line text cut short with "…" when it does not fit; text() keeps the
// whole of it, and so does the tooltip while it is cut.
#include <QLabel>

namespace quelvas::ui {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace quelvas::ui
