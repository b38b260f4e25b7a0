#include "app/ui/tournaments/main_view.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/style/palette.hpp"

namespace quelvas::ui {

MainView::MainView(kit::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* col = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Quelvas"), this);
  setTextTone(label, Tone::inkMuted);
  col->addWidget(label, 0, Qt::AlignCenter);
}

}  // namespace quelvas::ui
