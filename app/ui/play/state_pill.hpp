#pragma once
// The state of a category as a short coloured label in a capsule: on the
// desk's category cards and in the header of the category screen. The widget
// and the paint function for item delegates draw the same pill.
#include <QString>
#include <QWidget>
#include <optional>

#include "app/ui/style/palette.hpp"
#include "core/wire/records.hpp"

class QPainter;

namespace quelvas::ui {

class StatePill : public QWidget {
  Q_OBJECT

 public:
  // A category's state; none before the category is read.
  using State = std::optional<wire::CategoryState>;

  // The label and colour of a category state (in progress -> "En juego",
  // live); an empty label for no state.
  struct Look {
    QString label;
    Tone tone = Tone::inkMuted;
    bool operator==(const Look&) const = default;
  };
  static Look look(State state);

  explicit StatePill(QWidget* parent = nullptr);
  explicit StatePill(State state, QWidget* parent = nullptr);

  State state() const { return state_; }
  void setState(State state);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // For delegates: the size of the pill of `state`, and the pill painted with
  // its top-left corner at `topLeft` (nothing for a state without label).
  static QSize size(State state);
  static void paint(QPainter* painter, const QPoint& topLeft, State state);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  State state_;
};

}  // namespace quelvas::ui
