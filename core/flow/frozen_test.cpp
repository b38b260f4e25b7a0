// A closed category and a finished tournament keep their play: every local
// change of it is refused, while reading, edits of names, closing and
// reopening, the tournament's status and the changes from the online side go
// on; reopened (or put back in play), a correction goes through.
#include <gtest/gtest.h>

#include <functional>

#include "core/flow/play_fixture_test.hpp"

namespace quelvas::flow::testing {
namespace {

// One change of play, by name.
struct Attempt {
  std::string name;
  std::function<Result<>()> run;
};

// A category of 8 players in two groups of 4, every group match played, the
// bracket of the 4 qualifiers with both semifinals and the final decided and
// the third-place match open; one more player waits for approval. A second
// category, open, has its groups dealt.
class FrozenPlay : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    exec("UPDATE tournaments SET status = 'in_progress' WHERE id = ?", {kTournament});
    cat_ = addCategory({.groupSize = 4, .qualifiers = 2});
    p_ = enrollPlayers(cat_, 8);
    waiting_ = addPlayer(900);
    enroll(cat_, waiting_, "pending");
    ASSERT_TRUE(svc_->GenerateGroups(cat_, false));
    playAll(groupMatches(cat_));
    ASSERT_TRUE(svc_->GenerateBracket(cat_));
    auto b = bracket(cat_);
    decide(b["R1M1"], *b["R1M1"].p1);
    decide(b["R1M2"], *b["R1M2"].p1);
    b = bracket(cat_);
    decide(b["R2M1"], *b["R2M1"].p1);
    other_ = addCategory();
    enrollPlayers(other_, 4);
    ASSERT_TRUE(svc_->GenerateGroups(other_, false));
  }

  std::string registrationOf(const std::string& user) {
    return text("SELECT id FROM registrations WHERE user_id = ? AND category_id = ?", {user, cat_});
  }

  // Every local change of the category's play.
  std::vector<Attempt> playChanges() {
    const std::string group = groupMatches(cat_)[0].id;
    auto b = bracket(cat_);
    const std::string semi = b["R1M1"].id, final = b["R2M1"].id, third = b["R999M1"].id;
    const std::string waiting = registrationOf(waiting_), approved = registrationOf(p_[7]);
    wire::ScheduleItem table{third, {}, Opt<int64_t>::of(3)};
    wire::ScheduleItem time{group, Opt<std::string>::of("2024-03-10T10:30:00-03:00"), {}};
    return {
        {"a group result corrected", [=, this] { return svc_->SetResult(group, win(false)); }},
        {"a group result saved as a draft", [=, this] { return svc_->SetResult(group, win(true, 5, false)); }},
        {"a group result cleared", [=, this] { return svc_->SetResult(group, ResultInput{{}, false}); }},
        {"the final corrected", [=, this] { return svc_->SetResult(final, win(false)); }},
        {"the final cleared", [=, this] { return svc_->SetResult(final, ResultInput{{}, false}); }},
        {"a semifinal cleared", [=, this] { return svc_->SetResult(semi, ResultInput{{}, false}); }},
        {"the third-place result", [=, this] { return svc_->SetResult(third, win(true)); }},
        {"a swap", [=, this] { return svc_->SwapPlayers(third); }},
        {"groups dealt again", [=, this] { return svc_->GenerateGroups(cat_, false); }},
        {"groups dealt again by force", [=, this] { return svc_->GenerateGroups(cat_, true); }},
        {"the bracket generated", [=, this] { return svc_->GenerateBracket(cat_); }},
        {"the bracket regenerated", [=, this] { return svc_->RegenerateBracket(cat_); }},
        {"the category reset", [=, this] { return svc_->ResetCategory(cat_); }},
        {"a match's table", [=, this] { return svc_->ScheduleMatch(table); }},
        {"a round's times", [=, this] { return svc_->ScheduleRound({time, table}); }},
        {"a registration approved", [=, this] { return svc_->ReviewRegistration(waiting, "approved"); }},
        {"a registration rejected", [=, this] { return svc_->ReviewRegistration(waiting, "rejected"); }},
        {"a player removed", [=, this] { return svc_->DeleteRegistration(approved); }},
    };
  }

  // Everything the play is made of, as text.
  std::string play() {
    std::string out;
    for (const char* table : {"groups", "group_members", "group_matches", "brackets", "bracket_matches",
                              "registrations"}) {
      auto rows = db_->query(fmt::format("SELECT * FROM {} ORDER BY 1, 2", table));
      EXPECT_TRUE(rows) << rows.error().text();
      if (!rows) continue;
      for (const auto& r : *rows) {
        out += table;
        for (size_t i = 0; i < r.size(); ++i) {
          const auto& v = r[i];
          out += "|" + (v.is_null() ? std::string("NULL") : v.is_int() ? std::to_string(v.as_int()) : v.as_text());
        }
        out += "\n";
      }
    }
    return out;
  }

  // Each change is refused with the code and text, and nothing is written.
  void expectAllRefused(std::string_view code, std::string_view msg) {
    const std::string before = play();
    const auto ops = opsCount();
    for (const auto& a : playChanges()) {
      EXPECT_TRUE(hasCode(a.run(), code, msg)) << a.name;
    }
    EXPECT_EQ(play(), before);
    EXPECT_EQ(opsCount(), ops);
  }

  // What still works whatever the state: reading, the names, the
  // descriptions, and the tournament's own data.
  void expectReadingAndNamesGoOn() {
    auto tables = svc_->Standings(cat_);
    ASSERT_TRUE(tables);
    EXPECT_TRUE(tables->Complete);
    auto placement = svc_->Placement(cat_);
    ASSERT_TRUE(placement);
    EXPECT_FALSE(placement->Placements.empty());
    wire::CategoryPatch cp;
    cp.name = Opt<std::string>::of("Todo competidor");
    cp.description = Opt<std::string>::of("Sábado en la tarde");
    ASSERT_TRUE(svc_->UpdateCategory(cat_, cp));
    EXPECT_EQ(text("SELECT name FROM categories WHERE id = ?", {cat_}), "Todo competidor");
    wire::TournamentPatch tp;
    tp.name = Opt<std::string>::of("Copa de Otoño");
    tp.city = Opt<std::string>::of("Talca");
    ASSERT_TRUE(svc_->UpdateTournament(kTournament, tp));
    EXPECT_EQ(text("SELECT name FROM tournaments WHERE id = ?", {kTournament}), "Copa de Otoño");
  }

  void setStatus(const std::string& status) {
    wire::TournamentPatch p;
    p.status = Opt<std::string>::of(status);
    auto r = svc_->UpdateTournament(kTournament, p);
    ASSERT_TRUE(r) << r.error().text();
  }

  std::string cat_, other_, waiting_;
  std::vector<std::string> p_;
};

TEST_F(FrozenPlay, AClosedCategoryRefusesEveryChangeOfItsPlay) {
  ASSERT_TRUE(svc_->CloseCategory(cat_));
  expectAllRefused("CATEGORY_CLOSED", kClosedText);
  // The tournament's reset would take the closed category's play too.
  EXPECT_TRUE(hasCode(svc_->ResetTournament(kTournament), "CATEGORY_CLOSED", kClosedText));
  // Enrolment keeps its own words.
  EXPECT_TRUE(hasCode(svc_->Enroll(cat_, {addPlayer(800)}), "CATEGORY_CLOSED",
                      "La categoría está cerrada: reábrela para inscribir."));
  expectReadingAndNamesGoOn();
  // Closing it again stamps it again.
  ASSERT_TRUE(svc_->CloseCategory(cat_));

  // The open category of the same tournament plays on.
  mustSet(groupMatches(other_)[0].id, win(true));
  ASSERT_TRUE(svc_->ScheduleMatch({groupMatches(other_)[1].id, {}, Opt<int64_t>::of(2)}));
  // A schedule that also names a match of the closed category is refused whole.
  EXPECT_TRUE(hasCode(svc_->ScheduleRound({{groupMatches(other_)[2].id, {}, Opt<int64_t>::of(4)},
                                           {groupMatches(cat_)[0].id, {}, Opt<int64_t>::of(5)}}),
                      "CATEGORY_CLOSED", kClosedText));
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_matches WHERE table_no IN (4, 5)"), 0);
}

TEST_F(FrozenPlay, ReopenedTheCategoryTakesACorrectionAgain) {
  ASSERT_TRUE(svc_->CloseCategory(cat_));
  ASSERT_TRUE(svc_->ReopenCategory(cat_));
  EXPECT_EQ(text("SELECT closed_at FROM categories WHERE id = ?", {cat_}), "<null>");
  auto b = bracket(cat_);
  // The final corrected: the other finalist wins.
  mustSet(b["R2M1"].id, win(false));
  EXPECT_EQ(bracket(cat_)["R2M1"].winner, b["R2M1"].p2);
  mustSet(groupMatches(cat_)[0].id, {{{11, 9}, {11, 9}, {11, 9}}, std::nullopt});
  ASSERT_TRUE(svc_->SwapPlayers(b["R999M1"].id));
  ASSERT_TRUE(svc_->ScheduleMatch({b["R999M1"].id, {}, Opt<int64_t>::of(3)}));
  ASSERT_TRUE(svc_->ReviewRegistration(registrationOf(waiting_), "approved"));
  ASSERT_TRUE(svc_->DeleteRegistration(registrationOf(waiting_)));
  ASSERT_TRUE(svc_->RegenerateBracket(cat_));
  ASSERT_TRUE(svc_->ResetTournament(kTournament));
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups"), 0);
}

TEST_F(FrozenPlay, AFinishedTournamentRefusesEveryChangeOfPlayUntilItIsBackInPlay) {
  setStatus("finished");
  expectAllRefused("TOURNAMENT_FINISHED", kFinishedText);
  EXPECT_TRUE(hasCode(svc_->ResetTournament(kTournament), "TOURNAMENT_FINISHED", kFinishedText));
  // Every category of it, the open one too.
  EXPECT_TRUE(hasCode(svc_->SetResult(groupMatches(other_)[0].id, win(true)), "TOURNAMENT_FINISHED", kFinishedText));
  EXPECT_TRUE(hasCode(svc_->ResetCategory(other_), "TOURNAMENT_FINISHED", kFinishedText));
  // The finished tournament is said first, also for a closed category.
  ASSERT_TRUE(svc_->CloseCategory(cat_));
  expectAllRefused("TOURNAMENT_FINISHED", kFinishedText);
  // Enrolment keeps its own words.
  EXPECT_TRUE(hasCode(svc_->Enroll(other_, {addPlayer(800)}), "TOURNAMENT_FINISHED",
                      "El torneo ya terminó: no se puede inscribir a nadie."));
  expectReadingAndNamesGoOn();
  ASSERT_TRUE(svc_->ReopenCategory(cat_));

  // "Volver a poner en juego": the status back to in_progress, then a
  // correction goes through.
  setStatus("in_progress");
  auto b = bracket(cat_);
  mustSet(b["R2M1"].id, win(false));
  EXPECT_EQ(bracket(cat_)["R2M1"].winner, b["R2M1"].p2);
  mustSet(groupMatches(other_)[0].id, win(true));
}

TEST_F(FrozenPlay, AnArchivedTournamentIsFinishedToo) {
  setStatus("archived");
  expectAllRefused("TOURNAMENT_FINISHED", kFinishedText);
  setStatus("in_progress");
  mustSet(bracket(cat_)["R999M1"].id, win(true));
}

// The rule reads the stored state each time (here a category closed by
// another writer), and PlayOpen, which the local API asks before a backup,
// says what the change would.
TEST_F(FrozenPlay, TheRuleReadsTheStoredState) {
  auto b = bracket(cat_);
  exec("UPDATE categories SET closed_at = ? WHERE id = ?", {kStamp, cat_});
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R999M1"].id, win(true)), "CATEGORY_CLOSED", kClosedText));
  EXPECT_TRUE(hasCode(svc_->PlayOpen(PlayScope::ofCategory(cat_)), "CATEGORY_CLOSED", kClosedText));
  EXPECT_TRUE(hasCode(svc_->PlayOpen(PlayScope::ofTournament(kTournament)), "CATEGORY_CLOSED", kClosedText));
  EXPECT_TRUE(svc_->PlayOpen(PlayScope::ofCategory(other_)));
  // A category or tournament that is not stored refuses nothing here.
  EXPECT_TRUE(svc_->PlayOpen(PlayScope::ofCategory("99999999-0000-4000-8000-000000000000")));
  EXPECT_TRUE(svc_->PlayOpen(PlayScope::ofTournament("99999999-0000-4000-8000-000000000000")));
}

// Changes from the online side that the sync worker applies are written into
// a closed category of a finished tournament as they are today; a conflict
// the organiser accepts passes the freeze like a change made here (the
// tournament's end said first), stays open, and can be discarded.
TEST_F(FrozenPlay, ChangesFromTheOnlineSideAreStillApplied) {
  ASSERT_TRUE(svc_->CloseCategory(cat_));
  setStatus("finished");
  auto b = bracket(cat_);
  auto stored = readRow(*db_, "bracket_matches", {{"id", b["R999M1"].id}});
  ASSERT_TRUE(stored && *stored);
  json row = **stored;
  row["table_no"] = 7;
  {
    auto tx = db_->begin();
    ASSERT_TRUE(tx);
    std::vector<Change> changes{{"bracket_matches", "upsert", row, std::nullopt}};
    auto r = ApplyChanges(*tx, changes);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count("SELECT table_no FROM bracket_matches WHERE id = ?", {b["R999M1"].id}), 7);

  // A conflict on the group match: "Aceptar" is refused, "Descartar" is taken.
  const std::string gm = groupMatches(cat_)[0].id;
  auto local = readRow(*db_, "group_matches", {{"id", gm}});
  ASSERT_TRUE(local && *local);
  json web = **local;
  web["table_no"] = 9;
  std::vector<Change> server{{"group_matches", "upsert", web, std::nullopt}};
  auto text = contract::toJSON(std::span<const Change>(server));
  ASSERT_TRUE(text);
  const std::string conflict = "cf000000-0000-4000-8000-000000000001";
  exec("INSERT INTO conflicts (id, tournament_id, server_seq, origin, kind, changes, local_rows, detected_at) "
       "VALUES (?, ?, 5, 'web:7', 'match.schedule', ?, '[]', '2024-03-09T20:00:00Z')",
       {conflict, kTournament, *text});
  const auto ops = opsCount();
  auto r = svc_->ResolveConflict(kTournament, conflict, "accepted", server, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().coded()->code(), "TOURNAMENT_FINISHED");
  EXPECT_EQ(r.error().coded()->msg(),
            "El torneo ya terminó en este equipo: vuelve a ponerlo en juego para aceptar este cambio, o descártalo.");
  EXPECT_EQ(count("SELECT table_no FROM group_matches WHERE id = ?", {gm}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts WHERE id = ? AND resolved_at IS NULL", {conflict}), 1);
  EXPECT_EQ(opsCount(), ops);
  std::vector<LocalRow> here{{"group_matches", {{"id", gm}}, **local}};
  ASSERT_TRUE(svc_->ResolveConflict(kTournament, conflict, "discarded", server, here));
  EXPECT_EQ(opsCount(), ops + 1);
  EXPECT_EQ(lastOp().kind, "conflict.resolve");
}

}  // namespace
}  // namespace quelvas::flow::testing
