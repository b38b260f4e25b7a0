/*
 * Builds the question asked before a finished tournament returns to play, passing its fixed
 * Spanish texts and the caller's callback to confirmDestructive(), whose message box it returns.
 */
#include "app/ui/play/resume_question.hpp"

#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

QMessageBox* askToResume(QWidget* parent, std::function<void()> confirmed) {
  return confirmDestructive(
      parent, QStringLiteral("¿Volver a poner en juego el torneo?"),
      QStringLiteral("Sus categorías se pueden volver a cambiar: resultados, grupos y llave, y lo que cambies se "
                     "publica. Cuando termines de corregir, vuelve a finalizarlo."),
      QStringLiteral("Volver a poner en juego"), std::move(confirmed));
}

}  // namespace quelvas::ui
