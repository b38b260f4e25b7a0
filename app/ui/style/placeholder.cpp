/*
 * Stacks an icon, a title, a description and any added actions in one column, held at mid-height
 * by equal stretches above and below. Text colours follow the theme through setTextTone(); the
 * icon has to be redrawn.
 */
#include "app/ui/style/placeholder.hpp"

#include "app/ui/style/palette.hpp"
#include "app/ui/style/symbols.hpp"

namespace quelvas::ui {

Placeholder::Placeholder(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), description_(new QLabel(this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  outer->addStretch();
  column_ = new QVBoxLayout();
  column_->setSpacing(8);
  outer->addLayout(column_);
  outer->addStretch();

  auto* icon = new QLabel(this);
  // A pixmap has its colour fixed in it, so each theme change draws a new one. `symbol` is
  // captured by copy because the lambda outlives the constructor's argument.
  auto paint = [icon, symbol] {
    icon->setPixmap(symbolPixmap(symbol, 40, Palette::inkFaint(), icon->devicePixelRatioF()));
  };
  paint();
  connect(&Theme::instance(), &Theme::changed, icon, paint);
  icon->setAccessibleName(QString());

  // Markup in a title is shown as typed, not rendered.
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  setTextStyle(title_, TextStyle::title3, QFont::Bold);
  setTextTone(title_, Tone::ink);

  description_->setTextFormat(Qt::PlainText);
  description_->setAlignment(Qt::AlignHCenter);
  description_->setWordWrap(true);
  setTextStyle(description_, TextStyle::callout);
  setTextTone(description_, Tone::inkMuted);
  setDescription(description);

  column_->addWidget(icon, 0, Qt::AlignHCenter);
  column_->addSpacing(4);
  column_->addWidget(title_);
  column_->addWidget(description_);
}

void Placeholder::setTitle(const QString& title) { title_->setText(title); }

void Placeholder::setDescription(const QString& description) {
  description_->setText(description);
  // A hidden label takes no room in the column.
  description_->setVisible(!description.isEmpty());
}

void Placeholder::addAction(QWidget* action) {
  // Each action brings its own 8 px gap and lands below those added earlier.
  column_->addSpacing(8);
  column_->addWidget(action, 0, Qt::AlignHCenter);
}

}  // namespace quelvas::ui
