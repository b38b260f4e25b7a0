// Scenes of the main view with tournaments and of the new-tournament form.
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/kit/convert.hpp"
#include "app/screens/scenes.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/tournament_list.hpp"
#include "app/ui/tournaments/tournament_view.hpp"

namespace quelvas::screens {
namespace {

ui::MainView* mainView(Stage& s) { return qobject_cast<ui::MainView*>(s.window.root()->current()); }

// Three tournaments of a season, as the API takes them.
std::vector<wire::TournamentBody> season() {
  struct Row {
    const char* name;
    const char* date;
    const char* status;
    std::vector<const char*> categories;
  };
  const Row rows[] = {
      {"Copa de Verano Valdivia", "2025-01-18", "finished", {"Todo Competidor"}},
      {"Abierto de Otoño", "2025-04-12", "registration", {"Todo Competidor", "Damas", "Sub-15", "Senior"}},
      {"Liga Escolar Ñuñoa — Fecha 3", "2025-05-24", "draft", {"Sub-13", "Sub-15"}},
  };
  std::vector<wire::TournamentBody> out;
  for (const Row& r : rows) {
    wire::TournamentBody body;
    body.name = r.name;
    body.date = r.date;
    body.status = r.status;
    for (const char* c : r.categories) {
      wire::CategoryBody category;
      category.name = c;
      body.categories.push_back(std::move(category));
    }
    out.push_back(std::move(body));
  }
  return out;
}

// The one open for registration is chosen: its header offers "Poner en juego".
const bool withTournaments = addScene("vista-principal-torneos", [](Stage& s) -> QCoro::Task<QWidget*> {
  if (!co_await s.signIn()) co_return nullptr;
  QString open;
  for (const auto& body : season()) {
    auto made = co_await s.api().createTournament(body);
    if (!made) co_return nullptr;
    if (body.status == "registration") open = kit::qs(made->id);
  }
  ui::MainView* v = mainView(s);
  if (!v || !settle([v] { return v->list()->model()->rowCount() == 3; })) co_return nullptr;
  v->select(open);
  auto* desk = v->tournamentView()->findChild<ui::ControlDeskView*>();
  if (!desk || !settle([desk] { return desk->deskLoaded() && !desk->loading(); })) co_return nullptr;
  // The strip shows the publication once the core reports it.
  settle([&s] { return s.model.syncStatus().has_value(); }, 5000);
  co_return &s.window;
});

// Signs in and opens the new-tournament sheet with a name typed.
QCoro::Task<ui::NewTournamentView*> openForm(Stage& s) {
  if (!co_await s.signIn()) co_return nullptr;
  ui::MainView* v = mainView(s);
  if (!v) co_return nullptr;
  v->openCreation();
  ui::NewTournamentView* sheet = v->sheet();
  if (sheet) QTest::keyClicks(sheet->nameField(), "Abierto de Primavera");
  co_return sheet;
}

const bool form = addScene("nuevo-torneo", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::NewTournamentView* sheet = co_await openForm(s);
  if (!sheet) co_return nullptr;
  QTest::keyClicks(sheet->venueField(), "Gimnasio municipal");
  for (const char* preset : {"categoria-Todo Competidor", "categoria-Damas", "categoria-Novicios"}) {
    if (auto* chip = sheet->findChild<ui::ChipButton*>(preset)) chip->click();
  }
  sheet->createButton()->setFocus();
  co_return sheet;
});

// The same form while "Crear torneo" waits for a paused core: "Creando…",
// every field read-only, and the line that says "Cancelar" waits (the core
// resumes a moment after the picture).
const bool formCreating = addScene("nuevo-torneo-creando", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::NewTournamentView* sheet = co_await openForm(s);
  if (!sheet) co_return nullptr;
  QTest::keyClicks(sheet->venueField(), "Gimnasio municipal");
  if (auto* chip = sheet->findChild<ui::ChipButton*>("categoria-Todo Competidor")) chip->click();
  QFile lock(QDir(qEnvironmentVariable("QUELVAS_DATA_DIR")).filePath(QStringLiteral("quelvas-core.lock")));
  if (!lock.open(QIODevice::ReadOnly)) co_return nullptr;
  const pid_t pid = lock.readAll().trimmed().toInt();
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) co_return nullptr;
  sheet->nameField()->setFocus();
  sheet->createButton()->click();
  QTimer::singleShot(3000, [pid] { ::kill(pid, SIGCONT); });
  co_return sheet;
});

// The end of the form: a category written twice, open registration, and
// the sentence that keeps it from being sent.
const bool formProblem = addScene("nuevo-torneo-revision", [](Stage& s) -> QCoro::Task<QWidget*> {
  ui::NewTournamentView* sheet = co_await openForm(s);
  if (!sheet) co_return nullptr;
  if (auto* chip = sheet->findChild<ui::ChipButton*>("categoria-Damas")) chip->click();
  sheet->presetChips()->otherChip()->click();
  ui::CategoryEditor* other = sheet->editors().last();
  QTest::keyClicks(other->nameField(), "damas");
  other->formatPicker()->segments().at(1)->click();
  sheet->publicChoice()->click();
  sheet->createButton()->click();
  settle([sheet] { return sheet->banner()->isVisible(); }, 2000);
  // Down to the end of the form, once the sheet has its size.
  auto* scroll = sheet->findChild<QScrollArea*>();
  if (!scroll) co_return nullptr;
  QScrollBar* bar = scroll->verticalScrollBar();
  settle([bar, scroll, sheet] {
    bar->setValue(bar->maximum());
    QWidget* steps = scroll->widget();
    const bool laidOut = steps->height() == std::max(scroll->viewport()->height(), steps->heightForWidth(steps->width()));
    const auto editors = sheet->editors();
    const bool shown = sheet->approvalToggle()->isVisible() &&
                       std::all_of(editors.begin(), editors.end(), [](QWidget* e) { return e->isVisible(); });
    return shown && laidOut && bar->value() == steps->height() - scroll->viewport()->height();
  }, 3000);
  co_return sheet;
});

}  // namespace
}  // namespace quelvas::screens
