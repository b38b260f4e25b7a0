#pragma once
// The shared look of the screens: the primary button, the error banner, the
// card and the captioned field.
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QPushButton>
#include <QString>
#include <functional>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

// The button of a screen's main action: semibold label in inkOnBrand on a
// rounded brand fill (brandStrong while pressed), half opacity when disabled.
class PrimaryButton : public QPushButton {
  Q_OBJECT

 public:
  explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A failure's message on a pale danger fill with the warning symbol, as wide
// as its container; one element for assistive technologies. A failed load
// gets "Reintentar" at the banner's trailing end, which loads again.
class ErrorBanner : public QWidget {
  Q_OBJECT

 public:
  explicit ErrorBanner(QWidget* parent = nullptr);
  // Shows `message`; an empty message hides the banner. With `retry` (the
  // message is a failed load's), "Reintentar" runs it; it waits, disabled,
  // until the next message.
  void setMessage(const QString& message, std::function<void()> retry = {});
  const QString& message() const { return message_; }
  // The same banner for a notice that is no failure: `tone` for the fill,
  // symbol and text, and the symbol `symbol` (the danger tone and the
  // warning triangle by default).
  void setLook(Tone tone, const QString& symbol);
  QPushButton* retryButton() const { return retryButton_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRect textRect(int width) const;
  void placeRetry();
  QString message_;
  std::function<void()> retry_;
  QPushButton* retryButton_;
  Tone tone_ = Tone::danger;
  QString symbol_ = QStringLiteral("exclamationmark.triangle.fill");
};

// The card look: a rounded surface1 fill (radius 12, or `radius`) outlined in
// border. No padding of its own: give the card a layout with margins.
class Card : public QFrame {
  Q_OBJECT

 public:
  explicit Card(QWidget* parent = nullptr, qreal radius = 12);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal radius_;
};

// A rounded fill of `tone` without outline: a block set apart inside a card.
// No padding of its own.
class Surface : public QFrame {
  Q_OBJECT

 public:
  Surface(Tone tone, qreal radius, QWidget* parent = nullptr);
  Tone tone() const { return tone_; }
  qreal radius() const { return radius_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Tone tone_;
  qreal radius_;
};

// Paints `w` as a card tinted with `tint`: a rounded fill (radius 12) of the
// tint at 12% outlined by it at 50%, for notices that stand out of a page.
void paintTintedCard(QWidget* w, const QColor& tint);

// A captioned input: the title (callout, semibold, inkMuted) above the
// field. The field takes the title as its accessible name.
class FieldLabel : public QWidget {
  Q_OBJECT

 public:
  FieldLabel(const QString& title, QWidget* field, QWidget* parent = nullptr);
  QWidget* field() const { return field_; }
  QLabel* title() const { return title_; }

 private:
  QLabel* title_;
  QWidget* field_;
};

// The confirmation of a destructive choice, opened window-modal over
// `parent` and deleted once closed: a warning with `title` as its heading and
// `message` below it, the destructive button `action` and "Cancelar".
// "Cancelar" is the default and the escape button, so Return, Enter and
// Escape never destroy anything; `confirmed` runs only when `action` is
// chosen.
QMessageBox* confirmDestructive(QWidget* parent, const QString& title, const QString& message, const QString& action,
                                std::function<void()> confirmed);

// A notice opened window-modal over `parent` (a window of its own without
// one) and deleted once closed: `text` as its heading, `detail` below it and
// "Aceptar".
QMessageBox* showNotice(QWidget* parent, const QString& text, const QString& detail);

// A text that opens an address in the browser when clicked.
QLabel* linkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);

// The column of a sheet exactly `width` wide (padding included) whose height
// follows its content, word-wrapped texts and banners that come and go
// included. Widgets added to it become the column's children.
QVBoxLayout* sheetColumn(QWidget* sheet, int width, int padding, int spacing);

}  // namespace quelvas::ui
