#pragma once
// What the tests of the application's window share: the window signed in
// against the core of this build (with the stand-in of the online
// services), tournaments in play opened on its desk, a database held by
// another program, and typing into the result sheet.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <sqlite3.h>

#include "app/kit/convert.hpp"
#include "app/kit/testing/kit_testing.hpp"
#include "app/kit/testing/seed.hpp"
#include "app/kit/category_rules.hpp"
#include "app/kit/category_store.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/desk/control_desk_view.hpp"
#include "app/ui/desk/desk_cards.hpp"
#include "app/ui/desk/schedule_round_sheet.hpp"
#include "app/ui/play/match_row.hpp"
#include "app/ui/play/result_sheet.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/style/app_style.hpp"
#include "app/ui/style/appearance_testing.hpp"
#include "app/ui/style/dialog_testing.hpp"
#include "app/ui/style/elided_label.hpp"
#include "app/ui/tournaments/main_view.hpp"
#include "app/ui/tournaments/tournament_view.hpp"


namespace quelvas::ui::testing {

using namespace quelvas::kit;
using kit::testing::await;


bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

// Another program holding the data folder's database: its write lock, until
// let go.
class HeldDatabase {
 public:
  explicit HeldDatabase(const QString& dataDir) {
    if (sqlite3_open((dataDir + "/quelvas.db").toUtf8().constData(), &db_) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 5000);
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~HeldDatabase() { letGo(); }
  bool held() const { return held_; }
  void letGo() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// Types "11-5,11-6" into the sheet's rows.
void typeRows(ResultSheet* sheet, const QString& rows) {
  const QStringList parts = rows.split(u',');
  for (int i = 0; i < parts.size(); ++i) {
    const QStringList f = parts[i].split(u'-');
    for (int side = 1; side <= 2; ++side) QTest::keyClicks(sheet->field(i, side), f.value(side - 1));
  }
}

// Types `rows` ("1-11,2-11") over what the sheet's rows hold.
void retypeRows(ResultSheet* sheet, const QString& rows) {
  for (int i = 0; i < static_cast<int>(sheet->rows().size()); ++i) {
    for (int side = 1; side <= 2; ++side) sheet->field(i, side)->clear();
  }
  typeRows(sheet, rows);
}

// A name of exactly `length` characters: `words` repeated, cut.
QString nameOf(const QString& words, int length) {
  QString out;
  while (out.size() < length) out += words;
  out.truncate(length);
  return out.trimmed().leftJustified(length, u'x');
}


// The window, signed in, showing the main view.
struct WindowFixture {
  std::unique_ptr<kit::testing::Online> online_;
  std::unique_ptr<kit::testing::Running> run_;
  std::unique_ptr<MainWindow> window_;

  Api api() { return run_->api(); }

  // The desk of `tournamentID` in the window, once loaded.
  ControlDeskView* openDesk(const QString& tournamentID) {
    auto* main = qobject_cast<MainView*>(window_->root()->current());
    if (!main) return nullptr;
    main->select(tournamentID);
    if (!main->tournamentView()) return nullptr;
    auto* desk = qobject_cast<ControlDeskView*>(main->tournamentView()->stack()->currentWidget());
    if (!desk || !waitFor([&] { return !desk->loading() && desk->pending().size() > 0; })) return nullptr;
    return desk;
  }

  // A tournament in play of one group of four (or of `players` in groups of
  // four), its group matches best of `bestOf`; its id and its category's.
  kit::testing::Seeded seedInPlay(const QString& name, int bestOf = 3, int players = 4) {
    kit::testing::SeedPlan plan;
    plan.name = name;
    plan.playersPerCategory = players;
    plan.groupSize = 4;
    plan.bestOfGroups = bestOf;
    plan.status = QStringLiteral("in_progress");
    auto seeded = await(kit::testing::seedTournament(api(), plan));
    if (!seeded) qWarning("seed: %s", qPrintable(seeded.error()));
    return seeded ? *seeded : kit::testing::Seeded{};
  }

  // The first waiting match's sheet (or the `row`th's), opened by its
  // "Resultado".
  ResultSheet* openFirstResult(ControlDeskView* desk, int row = 0) {
    // The organiser's next click, not one swallowed as the tail of the
    // click that closed the last sheet.
    if (!clicksReach(desk)) return nullptr;
    MatchList* list = desk->pendingList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->resultButtonRect(row).center());
    ResultSheet* sheet = desk->resultSheet();
    return sheet && sheet->isVisible() ? sheet : nullptr;
  }

  // A new tournament in play (seedInPlay) on the desk, and the sheet of its
  // first waiting match open; its ids in `seeded`. Nothing when it failed.
  ResultSheet* newTournamentsSheet(const QString& name, kit::testing::Seeded& seeded, int bestOf = 3) {
    seeded = seedInPlay(name, bestOf);
    ControlDeskView* desk = seeded.tournamentID.isEmpty() ? nullptr : openDesk(seeded.tournamentID);
    return desk ? openFirstResult(desk) : nullptr;
  }

  wire::Match stored(const QString& categoryID, const std::string& matchID) {
    auto groups = await(api().listGroups(categoryID));
    if (!groups) return {};
    for (const auto& g : *groups) {
      for (const auto& m : g.matches) {
        if (m.id == matchID) return m;
      }
    }
    return {};
  }

  LateFailureNotice* notice() { return window_->root()->lateFailures(); }

  // Quits by "Archivo > Salir" (or the window's close button) and waits for
  // the question it asks; nullptr when none came.
  QMessageBox* quitAsks(bool closeButton = false) {
    if (closeButton) {
      window_->close();
    } else {
      for (QAction* a : window_->findChildren<QAction*>()) {
        if (a->text() == QStringLiteral("Salir")) a->trigger();
      }
    }
    QPointer<QMessageBox> box;
    if (!waitFor([&] { return (box = window_->findChild<QMessageBox*>()) && box->isVisible(); })) return nullptr;
    return box;
  }

  // "Guardar resultado" on `sheet`, then "Cancelar" while it saves; the core
  // refuses it (its category closed meanwhile, and open again after): the
  // window's notice has a line of the sheet saying so. Whether it came to
  // that.
  bool refusedAfterClosing(ResultSheet* sheet, const QString& categoryID) {
    if (!await(api().closeCategory(categoryID)) || !run_->pauseCore()) return false;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    const bool busy = sheet->busy();
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    const bool closed = !sheet->isVisible();
    if (!run_->resumeCore() || !busy || !closed) return false;
    const bool said = waitFor([&] {
      const auto& lines = LateFailures::instance().failures();
      return std::any_of(lines.begin(), lines.end(), [sheet](const LateFailures::Failure& f) {
        return f.sheet == sheet && f.said == LateSaid::refused;
      });
    });
    return await(api().reopenCategory(categoryID)).has_value() && said;
  }

  // Starts the core, signs in and shows the window; whether it got there.
  bool open() {
    QApplication::setQuitOnLastWindowClosed(false);
    useAppStyle();
    online_ = std::make_unique<kit::testing::Online>();
    run_ = std::make_unique<kit::testing::Running>(online_.get());
    if (!run_->start() || !run_->signIn()) return false;
    window_ = std::make_unique<MainWindow>(run_->model());  // the core runs already: none is started
    window_->show();
    return waitFor([&] { return window_->root()->screen() == RootView::Screen::main; });
  }
  void close() {
    window_.reset();
    run_.reset();
    online_.reset();
  }
};

}  // namespace quelvas::ui::testing
