#pragma once
// The state of a category as a short coloured label in a capsule: on the
// desk's category cards and in the header of the category screen. The widget
// and the paint function for item delegates draw the same pill.
#include <QString>
#include <QWidget>

#include "app/ui/style/palette.hpp"

class QPainter;

namespace quelvas::ui {

class StatePill : public QWidget {
  Q_OBJECT

 public:
  // The label and colour of a category state ("in_progress" -> "En juego",
  // live); an empty label for a state the API does not send.
  struct Look {
    QString label;
    Tone tone = Tone::inkMuted;
    bool operator==(const Look&) const = default;
  };
  static Look look(const QString& state);

  explicit StatePill(QWidget* parent = nullptr);
  explicit StatePill(const QString& state, QWidget* parent = nullptr);

  const QString& state() const { return state_; }
  void setState(const QString& state);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // For delegates: the size of the pill of `state`, and the pill painted with
  // its top-left corner at `topLeft` (nothing for a state without label).
  static QSize size(const QString& state);
  static void paint(QPainter* painter, const QPoint& topLeft, const QString& state);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString state_;
};

}  // namespace quelvas::ui
