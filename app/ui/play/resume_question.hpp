#pragma once
// Asked wherever a finished tournament can be put back in play: the control
// desk's header and a finished category's screen.
#include <QMessageBox>
#include <functional>

namespace quelvas::ui {

// The question before putting a finished tournament back in play ("Cancelar"
// the default and the escape button); `confirmed` runs on "Volver a poner en
// juego".
QMessageBox* askToResume(QWidget* parent, std::function<void()> confirmed);

}  // namespace quelvas::ui
