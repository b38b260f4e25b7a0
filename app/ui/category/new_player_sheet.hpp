#pragma once
// The new player sheet: a catalog player made from a name, ranking points
// and an optional club, recorded under the tournament; the created player
// is handed back through created(). "Crear ficha" is guarded while its
// request runs, and every press sends the same id, so neither a double
// click, nor a retry, nor a press after an edit makes two players: when an
// earlier press has made the player, the sheet says so and hands that one
// back. While a press waits for the core the sheet stays: "Cancelar" and
// Escape wait too.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <qcoro/qcorotask.h>

#include "app/kit/app_model.hpp"
#include "app/kit/creation_id.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class NewPlayerSheet : public Sheet {
  Q_OBJECT

 public:
  // A window-modal sheet over `parent`, deleted once closed and its
  // creation (if one runs) has ended.
  NewPlayerSheet(kit::AppModel& model, QString tournamentID, QWidget* parent);

  QLineEdit* nameField() const { return name_; }
  QLineEdit* rankingField() const { return ranking_; }
  QComboBox* clubPicker() const { return club_; }
  PrimaryButton* createButton() const { return create_; }
  QPushButton* cancelButton() const { return cancel_; }
  ErrorBanner* banner() const { return banner_; }

  // Sends the form when "Crear ficha" is enabled.
  void create();
  // Closes the sheet, unless a creation waits for its answer.
  void reject() override;

 signals:
  void created(const wire::Player& player);
  // The clubs arrived (or could not be read).
  void clubsLoaded();
  // A creation ended (either way).
  void attemptFinished();

 private:
  void refresh();
  void busyChanged() override { refresh(); }
  QCoro::Task<> loadClubs();
  QCoro::Task<> send(wire::PlayerBody body);

  kit::AppModel& model_;
  QString tournamentID_;
  QLineEdit* name_;
  QLineEdit* ranking_;
  QComboBox* club_;
  ErrorBanner* banner_;
  QPushButton* cancel_;
  PrimaryButton* create_;
  // The player's id, the same for every press.
  kit::CreationID creationID_;
  // The names of the presses that may have made the player (not refused by
  // the core).
  QStringList mayHaveLanded_;
};

}  // namespace quelvas::ui
