#include "app/ui/category/new_player_sheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/category_rules.hpp"
#include "app/kit/convert.hpp"

namespace quelvas::ui {

namespace {

// The catalog player with `id`, looked up by the names it may have been made
// with.
QCoro::Task<std::optional<wire::Player>> playerNamed(kit::Api api, QStringList names, QString id) {
  for (const QString& name : names) {
    auto r = co_await api.searchPlayers(name, 200);
    if (!r) continue;
    for (auto& p : r->players) {
      if (kit::qs(p.id) == id) co_return std::move(p);
    }
  }
  co_return std::nullopt;
}

}  // namespace

NewPlayerSheet::NewPlayerSheet(kit::AppModel& model, QString tournamentID, QWidget* parent)
    : Sheet(parent), model_(model), tournamentID_(std::move(tournamentID)) {
  setWindowTitle(QStringLiteral("Nueva ficha de jugador"));
  setBackgroundTone(this, Tone::surface1);

  auto* col = sheetColumn(this, 440, 24, 14);

  auto* title = new QLabel(QStringLiteral("Nueva ficha de jugador"), this);
  setTextStyle(title, TextStyle::title2, QFont::Bold);
  setTextTone(title, Tone::ink);
  col->addWidget(title);

  name_ = new QLineEdit(this);
  col->addWidget(new FieldLabel(QStringLiteral("Nombre y apellido"), name_, this));
  ranking_ = new QLineEdit(kit::rankingText(1200), this);
  col->addWidget(new FieldLabel(QStringLiteral("Ranking"), ranking_, this));

  club_ = new QComboBox(this);
  club_->addItem(QStringLiteral("Sin club"), QString());
  club_->setAccessibleName(QStringLiteral("Club"));
  auto* clubRow = new QHBoxLayout();
  auto* clubLabel = new QLabel(QStringLiteral("Club"), this);
  clubLabel->setBuddy(club_);
  setTextTone(clubLabel, Tone::ink);
  clubRow->addWidget(clubLabel);
  clubRow->addWidget(club_, 1);
  col->addLayout(clubRow);

  auto* note = new QLabel(QStringLiteral("Si ya existe en el sitio con el mismo nombre, queda marcada para revisarla allá."),
                          this);
  note->setWordWrap(true);
  setTextStyle(note, TextStyle::caption);
  setTextTone(note, Tone::inkFaint);
  col->addWidget(note);

  banner_ = new ErrorBanner(this);
  col->addWidget(banner_);

  cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
  create_ = new PrimaryButton(QStringLiteral("Crear ficha"), this);
  // "Cancelar" waits for a creation on its way: the footer says so meanwhile.
  col->addLayout(footer({waitNote()}, {cancel_, create_}));
  answerReturn(create_);  // creating is safe: Return creates
  setPrimary(create_, QStringLiteral("Creando…"));

  connect(name_, &QLineEdit::textChanged, this, &NewPlayerSheet::refresh);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(create_, &QPushButton::clicked, this, &NewPlayerSheet::create);
  refresh();
  name_->setFocus();
  loadClubs();
}

void NewPlayerSheet::refresh() {
  create_->setEnabled(!busy() && kit::canCreatePlayer(name_->text()));
  cancel_->setEnabled(!busy());
}

void NewPlayerSheet::reject() {
  // A creation on its way may still land: the sheet waits for its answer,
  // or for the time limit that says so.
  if (busy()) return;
  Sheet::reject();
}

QCoro::Task<> NewPlayerSheet::loadClubs() {
  QPointer<NewPlayerSheet> self(this);
  auto r = co_await model_.api().listClubs();
  if (!self) co_return;
  if (r) {
    for (const auto& c : *r) club_->addItem(kit::qs(c.name), kit::qs(c.id));
  }
  emit clubsLoaded();
}

void NewPlayerSheet::create() {
  if (busy() || !kit::canCreatePlayer(name_->text())) return;
  auto ranking = kit::readRanking(ranking_->text());
  if (!ranking) {
    // Not a whole number: the same words the core uses for a value out of range.
    banner_->setMessage(QStringLiteral("el ranking va de 0 a 5000"));
    emit attemptFinished();
    return;
  }
  wire::PlayerBody body;
  body.tournament_id = kit::ss(tournamentID_);
  body.name = kit::ss(kit::trimmedName(name_->text()));
  QString club = club_->currentData().toString();
  if (!club.isEmpty()) body.club_id = kit::ss(club);
  body.ranking_points = *ranking;
  body.id = kit::ss(creationID_.id());
  send(std::move(body));
}

QCoro::Task<> NewPlayerSheet::send(wire::PlayerBody body) {
  Action action(this);  // a creation that succeeds after the sheet closed still reaches its opener
  const kit::Api api = model_.api();
  const QString name = kit::qs(body.name);
  mayHaveLanded_ << name;
  auto r = co_await api.createPlayer(body);
  if (!action.alive()) co_return;
  bool kept = false;  // the player stays as an earlier press made it
  if (!r && kit::CreationID::taken(r.error())) {
    // An earlier press made it, with what the sheet held then; a catalog
    // player is not edited from here, so that one is handed back.
    if (auto made = co_await playerNamed(api, mayHaveLanded_, creationID_.id())) {
      r = std::move(*made);
      kept = true;
    }
    if (!action.alive()) co_return;
  } else if (!r && kit::CoreFailure::from(r.error())) {
    mayHaveLanded_.removeOne(name);  // refused: it made nothing
  }
  action.finish();  // goes soon if it was closed meanwhile
  if (r) {
    emit created(*r);
    if (kept) {
      showNotice(parentWidget(),
                 QStringLiteral("La ficha ya se había creado con el primer envío, como «%1».").arg(kit::qs(r->name)),
                 QStringLiteral("No se hizo otra. Queda elegida esa ficha tal como quedó: lo que cambiaste después "
                                "no se guardó."));
    }
    emit attemptFinished();
  } else {
    if (!r.error().isCancelled()) banner_->setMessage(kit::failureText(r.error()));
    refresh();
    emit attemptFinished();
  }
  if (!action.alive()) co_return;
  if (r && isVisible()) accept();
}

}  // namespace quelvas::ui
