#include <gtest/gtest.h>

#include "core/flow/play_fixture_test.hpp"

namespace quelvas::flow::testing {
namespace {

// ---- set rules ----

struct SheetCase {
  std::string name;
  std::vector<SetScore> sets;
  int64_t bestOf;
  std::string want;  // empty: valid
};
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class SetRules : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SetRules, FirstBrokenRuleIsReported) {
  const auto& c = GetParam();
  EXPECT_EQ(ValidateSetsSheet(c.sets, c.bestOf), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, SetRules,
    ::testing::Values(
        SheetCase{"Empty", {}, 5, ""}, SheetCase{"DeuceWins", {{12, 10}, {13, 15}, {11, 0}}, 5, ""},
        SheetCase{"IncompleteIsValid", {{11, 9}}, 7, ""},
        SheetCase{"SetAfterTheDecidingOne",
                  {{11, 9}, {11, 9}, {9, 11}},
                  3,
                  "a best-of-3 match ends at 2 sets; remove the extra ones"},
        SheetCase{"DecidedInTheLastSet", {{11, 9}, {9, 11}, {11, 9}}, 3, ""},
        // A set's own fault is said before the sets after the decision.
        SheetCase{"BrokenSetAfterTheDecidingOne", {{11, 9}, {11, 9}, {11, 10}}, 3,
                  "set 3: 11-10 needs a 2 point margin"},
        SheetCase{"TwelveNine", {{11, 9}, {12, 9}}, 5, "set 2: past 10-10 the margin is exactly 2"},
        SheetCase{"ElevenTen", {{10, 11}}, 5, "set 1: 11-10 needs a 2 point margin"},
        SheetCase{"TenEight", {{10, 8}}, 5, "set 1: the winner needs at least 11 points"},
        SheetCase{"OverNinetyNine", {{11, 3}, {100, 98}}, 5, "set 2: points go from 0 to 99"},
        SheetCase{"Negative", {{-1, 11}}, 5, "set 1: points go from 0 to 99"},
        SheetCase{"Tie", {{11, 11}}, 5, "set 1 cannot end in a tie"},
        SheetCase{"FirstBrokenSetWins", {{11, 11}, {10, 8}}, 5, "set 1 cannot end in a tie"},
        SheetCase{"FourWinsInBestOfFive",
                  {{11, 1}, {11, 1}, {11, 1}, {11, 1}},
                  5,
                  "a best-of-5 match ends at 3 sets; remove the extra ones"},
        SheetCase{"TooManySetsBeforeAnySetIsRead",
                  {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
                  3,
                  "a best-of-3 match cannot have more than 3 sets"}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return info.param.name; });

TEST(SetCounting, SetsToWinAndTotals) {
  EXPECT_EQ(setsToWin(3), 2);
  EXPECT_EQ(setsToWin(5), 3);
  EXPECT_EQ(setsToWin(7), 4);
  std::vector<SetScore> sets{{11, 9}, {9, 11}, {11, 3}};
  EXPECT_EQ(setsTotals(sets), (std::pair<int64_t, int64_t>{2, 1}));
  EXPECT_EQ(json(SetScore{11, 9}), (json{{"p1", 11}, {"p2", 9}}));
  EXPECT_EQ((json{{"p1", 3}, {"p2", 11}}).get<SetScore>(), (SetScore{3, 11}));
}

// ---- draft and played rules of both stages ----

struct StoreCase {
  std::string name;
  std::vector<SetScore> sets;
  std::optional<bool> played;
  // expected in a group match and in a bracket match:
  // "" an error code, or "played W1-W2" / "draft W1-W2"
  std::string group;
  std::string bracket;
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class ResultRules : public PlayFixture, public ::testing::WithParamInterface<StoreCase> {
 protected:
  // The outcome as text: an error code, or played/draft with the stored scores.
  std::string outcome(const std::string& table, const std::string& match) {
    auto r = svc_->SetResult(match, {GetParam().sets, GetParam().played});
    if (!r) return r.error().coded() ? r.error().coded()->code() : r.error().text();
    auto row = db_->query_one(fmt::format("SELECT played_at, p1_score, p2_score, sets FROM {} WHERE id = ?", table),
                              {match});
    const auto& v = **row;
    EXPECT_EQ(json::parse(v[3].as_text()), json(GetParam().sets));
    return fmt::format("{} {}-{}", v[0].is_null() ? "draft" : "played", v[1].as_int(), v[2].as_int());
  }
};

TEST_P(ResultRules, GroupAndBracketMatchesStoreTheSheet) {
  auto groupCat = addCategory({.bestOfGroups = 3});
  enrollPlayers(groupCat, 2);
  ASSERT_TRUE(svc_->GenerateGroups(groupCat, false));
  auto bracketCat = addCategory({.format = "single_elim", .thirdPlace = false, .bestOfBracket = 3});
  auto p = enrollPlayers(bracketCat, 2);
  ASSERT_TRUE(svc_->GenerateBracket(bracketCat));
  const auto ops = opsCount();

  EXPECT_EQ(outcome("group_matches", groupMatches(groupCat)[0].id), GetParam().group);
  auto finalMatch = bracket(bracketCat)["R1M1"];
  EXPECT_EQ(outcome("bracket_matches", finalMatch.id), GetParam().bracket);

  const bool bracketPlayed = GetParam().bracket.starts_with("played");
  EXPECT_EQ(bracket(bracketCat)["R1M1"].winner,
            bracketPlayed ? std::optional<std::string>(setsTotals(GetParam().sets).first > 0 ? p[0] : p[1])
                          : std::nullopt);
  const int64_t recorded = (GetParam().group.find('-') != std::string::npos) +
                           (GetParam().bracket.find('-') != std::string::npos);
  EXPECT_EQ(opsCount(), ops + recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ResultRules,
    ::testing::Values(StoreCase{"DecidedWithoutPlayed", {{11, 9}, {11, 9}}, {}, "played 2-0", "played 2-0"},
                      StoreCase{"LeaderWithoutPlayed", {{11, 9}}, {}, "draft 1-0", "played 1-0"},
                      StoreCase{"LeaderPlayed", {{11, 9}}, true, "played 1-0", "played 1-0"},
                      StoreCase{"LevelPlayed", {{11, 9}, {9, 11}}, true, "INVALID_MATCH_RESULT",
                                "INVALID_MATCH_RESULT"},
                      StoreCase{"LevelWithoutPlayed", {{11, 9}, {9, 11}}, {}, "draft 1-1", "INVALID_MATCH_RESULT"},
                      StoreCase{"EmptyDraft", {}, false, "draft 0-0", "draft 0-0"},
                      StoreCase{"DecidedDraft", {{11, 9}, {11, 9}}, false, "draft 2-0", "draft 2-0"},
                      StoreCase{"BrokenSet", {{11, 10}}, {}, "INVALID_SETS", "INVALID_SETS"}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

// ---- sets after the deciding one ----

// A sheet that goes on after a player reached the sets needed is no result:
// refused in both stages, played, drafted or left to the core, and the
// result stored before stays whole.
struct AfterDecider {
  std::string name;
  int64_t bestOf;
  std::vector<SetScore> sets;
  std::optional<bool> played;
};
void PrintTo(const AfterDecider& c, std::ostream* os) { *os << c.name; }

class SetsAfterTheDecider : public PlayFixture, public ::testing::WithParamInterface<AfterDecider> {
 protected:
  // The stored result columns of a match, as text.
  std::string stored(const std::string& table, const std::string& match) {
    return text(fmt::format("SELECT printf('%s|%s|%s|%s', p1_score, p2_score, sets, played_at) FROM {} WHERE id = ?",
                            table),
                {match});
  }
};

TEST_P(SetsAfterTheDecider, AreRefusedAndTheStoredResultStays) {
  const auto& c = GetParam();
  auto groupCat = addCategory({.bestOfGroups = c.bestOf});
  enrollPlayers(groupCat, 2);
  ASSERT_TRUE(svc_->GenerateGroups(groupCat, false));
  auto bracketCat = addCategory({.format = "single_elim", .thirdPlace = false, .bestOfBracket = c.bestOf});
  enrollPlayers(bracketCat, 2);
  ASSERT_TRUE(svc_->GenerateBracket(bracketCat));
  const std::string want =
      fmt::format("a best-of-{} match ends at {} sets; remove the extra ones", c.bestOf, (c.bestOf + 1) / 2);

  const std::pair<std::string, std::string> matches[] = {{"group_matches", groupMatches(groupCat)[0].id},
                                                         {"bracket_matches", bracket(bracketCat)["R1M1"].id}};
  for (const auto& [table, id] : matches) {
    SCOPED_TRACE(table);
    mustSet(id, win(true, c.bestOf));
    const std::string before = stored(table, id);
    const auto ops = opsCount();
    EXPECT_TRUE(hasCode(svc_->SetResult(id, {c.sets, c.played}), "INVALID_SETS", want));
    EXPECT_EQ(stored(table, id), before);
    EXPECT_EQ(opsCount(), ops);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, SetsAfterTheDecider,
    ::testing::Values(
        // A 3-1 corrected by retyping its first three sets, the fourth left.
        AfterDecider{"CorrectionLeavesTheFourthSet", 5, {{5, 11}, {7, 11}, {9, 11}, {11, 8}}, std::nullopt},
        AfterDecider{"LostSetAfterTwoNil", 3, {{11, 9}, {11, 9}, {9, 11}}, std::nullopt},
        AfterDecider{"AsADraft", 3, {{11, 9}, {11, 9}, {9, 11}}, false},
        AfterDecider{"MarkedPlayed", 5, {{11, 9}, {9, 11}, {11, 9}, {11, 9}, {9, 11}}, true},
        AfterDecider{"BestOfSevenAfterFourOne", 7, {{11, 1}, {1, 11}, {11, 2}, {11, 3}, {11, 4}, {4, 11}},
                     std::nullopt}),
    [](const ::testing::TestParamInfo<AfterDecider>& info) { return info.param.name; });

using Results = PlayFixture;

TEST_F(Results, RecordsOneOperationWithTheArgs) {
  auto cat = addCategory({.format = "single_elim", .thirdPlace = false});
  enrollPlayers(cat, 2);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  auto m = bracket(cat)["R1M1"];
  mustSet(m.id, {{{11, 4}, {11, 6}, {11, 8}}, std::nullopt});
  auto op = lastOp();
  EXPECT_EQ(op.kind, "match.result");
  EXPECT_EQ(op.args, (json{{"match_id", m.id},
                           {"stage", "bracket"},
                           {"sets", json::parse(R"([{"p1":11,"p2":4},{"p1":11,"p2":6},{"p1":11,"p2":8}])")},
                           {"played", nullptr}}));
  ASSERT_EQ(op.changes.size(), 1u);
  EXPECT_EQ(op.changes[0]["row"]["played_at"], kStamp);
  EXPECT_EQ(op.changes[0]["row"]["sets"].size(), 3u);

  EXPECT_TRUE(hasCode(svc_->SetResult("99999999-0000-4000-8000-000000000000", {}), "NOT_FOUND", "match not found"));
  EXPECT_TRUE(hasCode(svc_->SetResult(m.id, {{{11, 10}}, true}), "INVALID_SETS",
                      "set 1: 11-10 needs a 2 point margin"));
}

// A bracket of 4 with a third-place match: p[0] and p[3] in R1M1, p[2] and p[1] in R1M2.
class Propagation : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    cat_ = addCategory({.format = "single_elim"});
    p_ = enrollPlayers(cat_, 4);
    ASSERT_TRUE(svc_->GenerateBracket(cat_));
  }
  // Both semifinals decided, p[0] and p[1] in the final; the bracket after.
  std::map<std::string, BM> semifinalsDecided() {
    auto b = bracket(cat_);
    decide(b["R1M1"], p_[0]);
    decide(b["R1M2"], p_[1]);
    return bracket(cat_);
  }
  std::string cat_;
  std::vector<std::string> p_;
};

TEST_F(Propagation, SemifinalSendsWinnerToTheFinalAndLoserToTheThirdPlaceMatch) {
  auto b = bracket(cat_);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b["R999M1"].p1Ref, "R1M1");
  EXPECT_EQ(b["R999M1"].p2Ref, "R1M2");

  decide(b["R1M2"], p_[1]);
  b = bracket(cat_);
  EXPECT_EQ(b["R2M1"].p1, std::nullopt);
  EXPECT_EQ(b["R2M1"].p2, p_[1]);
  EXPECT_EQ(b["R999M1"].p1, std::nullopt);
  EXPECT_EQ(b["R999M1"].p2, p_[2]);
  // the operation holds the match, the final and the third-place match
  auto op = lastOp();
  ASSERT_EQ(op.changes.size(), 3u);
  EXPECT_EQ(op.changes[0]["row"]["id"], b["R1M2"].id);
  EXPECT_EQ(op.changes[1]["row"]["id"], b["R2M1"].id);
  EXPECT_EQ(op.changes[2]["row"]["id"], b["R999M1"].id);
}

TEST_F(Propagation, EarlierRoundsSendOnlyTheirWinner) {
  auto cat = addCategory({.format = "single_elim"});
  auto p = enrollPlayers(cat, 8);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  auto b = bracket(cat);
  decide(b["R1M1"], p[0]);
  b = bracket(cat);
  EXPECT_EQ(b["R2M1"].p1, p[0]);
  EXPECT_EQ(b["R999M1"].p1, std::nullopt);
  EXPECT_EQ(b["R999M1"].p2, std::nullopt);
  EXPECT_EQ(lastOp().changes.size(), 2u);
}

TEST_F(Propagation, DraftClearsTheWinnerButLeavesThePlayerSentOn) {
  auto b = bracket(cat_);
  decide(b["R1M1"], p_[0]);
  mustSet(b["R1M1"].id, win(true, 5, false));
  b = bracket(cat_);
  EXPECT_EQ(b["R1M1"].winner, std::nullopt);
  EXPECT_EQ(b["R1M1"].playedAt, std::nullopt);
  EXPECT_EQ(b["R2M1"].p1, p_[0]);
  EXPECT_EQ(b["R999M1"].p1, p_[3]);

  decide(b["R1M1"], p_[3]);  // the final has no result yet: the new winner replaces
  b = bracket(cat_);
  EXPECT_EQ(b["R2M1"].p1, p_[3]);
  EXPECT_EQ(b["R999M1"].p1, p_[0]);
}

TEST_F(Propagation, WinnerCannotChangeOnceTheNextMatchHasAResult) {
  auto b = semifinalsDecided();
  decide(b["R2M1"], p_[0]);
  const auto ops = opsCount();

  const std::string closed = "Primero borra el resultado de la Final: ya se jugó con el ganador de este partido.";
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, win(false)), "MATCH_CLOSED", closed));
  // a final saved as a draft with a sheet still counts as a result
  mustSet(b["R2M1"].id, {{{11, 9}}, false});
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, win(false)), "MATCH_CLOSED", closed));
  // the same winner with other scores stays allowed
  mustSet(b["R1M1"].id, {{{11, 9}, {9, 11}, {11, 9}, {11, 9}}, std::nullopt});
  // a draft leaves the semifinal without a winner: refused like another winner,
  // with a sheet or emptied
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, win(true, 5, false)), "MATCH_CLOSED", closed));
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, {{}, false}), "MATCH_CLOSED", closed));
  EXPECT_EQ(bracket(cat_)["R1M1"].winner, p_[0]);
  // clearing the final (empty draft) opens the way
  mustSet(b["R2M1"].id, {{}, false});
  mustSet(b["R1M1"].id, win(true, 5, false));
  // while the semifinal has no winner the final takes no sheet, only its clearing
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R2M1"].id, {{{11, 9}, {11, 9}}, false}), "MATCH_NOT_READY",
                      "El partido espera al ganador de Semifinal 1."));
  decide(b["R1M1"], p_[3]);
  b = bracket(cat_);
  EXPECT_EQ(b["R2M1"].p1, p_[3]);
  EXPECT_EQ(b["R999M1"].p1, p_[0]);
  EXPECT_EQ(opsCount(), ops + 5);
}

TEST_F(Propagation, LoserCannotChangeOnceTheThirdPlaceMatchHasAResult) {
  auto b = semifinalsDecided();
  decide(b["R999M1"], p_[3]);
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M2"].id, win(true)), "MATCH_CLOSED",
                      "Primero borra el resultado del partido por el 3er lugar: ya se jugó con el perdedor de este "
                      "partido."));
  EXPECT_EQ(bracket(cat_)["R2M1"].p2, p_[1]);  // nothing moved
}

TEST_F(Propagation, ASemifinalCorrectedAfterTheFinalAndTheThirdPlaceNamesBoth) {
  auto b = semifinalsDecided();
  decide(b["R2M1"], p_[0]);
  decide(b["R999M1"], p_[3]);
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, win(false)), "MATCH_CLOSED",
                      "Primero borra el resultado de la Final y del partido por el 3er lugar: ya se jugaron con el "
                      "ganador y el perdedor de este partido."));
}

// Clearing a semifinal whose winner played the final and whose loser played
// the third-place match is refused, naming both, and nothing moves: the
// placement stays whole. The correction road: clear the later matches first,
// then the semifinal, then decide it again and replay the later ones.
TEST_F(Propagation, ClearingAMatchWhosePlayersPlayedOnIsRefused) {
  auto b = semifinalsDecided();
  decide(b["R2M1"], p_[0]);
  decide(b["R999M1"], p_[3]);
  const auto placement = svc_->Placement(cat_);
  ASSERT_TRUE(placement && placement->Complete);
  const auto ops = opsCount();

  const std::string both =
      "Primero borra el resultado de la Final y del partido por el 3er lugar: ya se jugaron con el ganador y el "
      "perdedor de este partido.";
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, {{}, false}), "MATCH_CLOSED", both));
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, win(true, 5, false)), "MATCH_CLOSED", both));
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M2"].id, {{{11, 9}}, false}), "MATCH_CLOSED", both));
  EXPECT_EQ(opsCount(), ops);
  auto now = bracket(cat_);
  EXPECT_EQ(now["R1M1"].winner, p_[0]);
  EXPECT_NE(now["R1M1"].playedAt, std::nullopt);
  auto after = svc_->Placement(cat_);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->Complete);

  // The final cleared: the third-place match is still in the way.
  mustSet(b["R2M1"].id, {{}, false});
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M1"].id, {{}, false}), "MATCH_CLOSED",
                      "Primero borra el resultado del partido por el 3er lugar: ya se jugó con el perdedor de este "
                      "partido."));
  mustSet(b["R999M1"].id, {{}, false});
  mustSet(b["R1M1"].id, {{}, false});
  now = bracket(cat_);
  EXPECT_EQ(now["R1M1"].winner, std::nullopt);
  EXPECT_EQ(now["R1M1"].playedAt, std::nullopt);

  // Decided again with the other winner, the later matches take the new
  // players and are played again.
  decide(b["R1M1"], p_[3]);
  now = bracket(cat_);
  EXPECT_EQ(now["R2M1"].p1, p_[3]);
  EXPECT_EQ(now["R999M1"].p1, p_[0]);
  decide(now["R2M1"], p_[3]);
  decide(now["R999M1"], p_[0]);
  after = svc_->Placement(cat_);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->Complete);
  EXPECT_EQ(opsCount(), ops + 6);
}

// A match whose places are not both settled takes no result, and says what it
// waits for: a final before its semifinals, or a final and a third-place
// match still holding the players of a semifinal cleared and then fed by a
// corrected quarterfinal. The stored places stay as they are until the
// semifinal is decided again; an emptied draft is still taken.
TEST_F(Propagation, AMatchWaitingForAnUndecidedMatchTakesNoResult) {
  auto b = bracket(cat_);
  const auto ops = opsCount();
  for (const auto& in : {win(true), win(true, 5, false), ResultInput{}}) {
    EXPECT_TRUE(hasCode(svc_->SetResult(b["R2M1"].id, in), "MATCH_NOT_READY",
                        "El partido espera al ganador de Semifinal 1 y al ganador de Semifinal 2."));
  }
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R999M1"].id, win(true)), "MATCH_NOT_READY",
                      "El partido espera al perdedor de Semifinal 1 y al perdedor de Semifinal 2."));
  EXPECT_EQ(opsCount(), ops);

  auto cat = addCategory({.format = "single_elim"});
  enrollPlayers(cat, 8);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  b = bracket(cat);
  for (const char* qf : {"R1M1", "R1M2", "R1M3", "R1M4"}) decide(b[qf], *b[qf].p1);
  b = bracket(cat);
  const std::string former = *b["R2M1"].p1, beaten = *b["R2M1"].p2;
  decide(b["R2M1"], former);
  decide(b["R2M2"], *b["R2M2"].p1);
  mustSet(b["R2M1"].id, {{}, false});
  decide(b["R1M1"], *b["R1M1"].p2);  // the quarterfinal corrected: the other player goes on

  b = bracket(cat);
  EXPECT_EQ(b["R3M1"].p1, former);  // stored as it was
  EXPECT_EQ(b["R999M1"].p1, beaten);
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R3M1"].id, win(true)), "MATCH_NOT_READY",
                      "El partido espera al ganador de Semifinal 1."));
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R999M1"].id, win(false)), "MATCH_NOT_READY",
                      "El partido espera al perdedor de Semifinal 1."));
  mustSet(b["R3M1"].id, {{}, false});

  // Decided again, the semifinal's winner and loser take the places.
  decide(b["R2M1"], *b["R2M1"].p1);
  b = bracket(cat);
  EXPECT_EQ(b["R3M1"].p1, b["R2M1"].winner);
  mustSet(b["R3M1"].id, win(true));
  mustSet(b["R999M1"].id, win(false));
}

// A quarterfinal corrected after its winner played the semifinal: refused
// with the semifinal named as the bracket tab shows it; once the semifinal is
// cleared (an empty draft) the correction goes through and the new winner
// takes the place.
TEST_F(Propagation, QuarterfinalCorrectedAfterItsSemifinalWasCleared) {
  auto cat = addCategory({.format = "single_elim"});
  auto p = enrollPlayers(cat, 8);
  ASSERT_TRUE(svc_->GenerateBracket(cat));
  auto b = bracket(cat);
  for (const char* qf : {"R1M3", "R1M4"}) decide(b[qf], *b[qf].p1);
  const std::string first = *b["R1M3"].p1;
  b = bracket(cat);
  decide(b["R2M2"], first);

  const std::string corrected = *b["R1M3"].p2;
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M3"].id, win(false)), "MATCH_CLOSED",
                      "Primero borra el resultado de Semifinal 2: ya se jugó con el ganador de este partido."));
  EXPECT_EQ(bracket(cat)["R2M2"].winner, first);
  // Clearing it is refused the same way.
  EXPECT_TRUE(hasCode(svc_->SetResult(b["R1M3"].id, {{}, false}), "MATCH_CLOSED",
                      "Primero borra el resultado de Semifinal 2: ya se jugó con el ganador de este partido."));

  mustSet(b["R2M2"].id, {{}, false});
  decide(b["R1M3"], corrected);
  b = bracket(cat);
  EXPECT_TRUE(b["R2M2"].p1 == corrected || b["R2M2"].p2 == corrected);
  EXPECT_FALSE(b["R2M2"].p1 == first || b["R2M2"].p2 == first);
  EXPECT_EQ(b["R2M2"].winner, std::nullopt);
  EXPECT_EQ(b["R1M3"].winner, corrected);
}

struct ClearFirstCase {
  std::string name;
  std::vector<laterMatch> later;
  int64_t finalRound;
  std::string want;
};
void PrintTo(const ClearFirstCase& c, std::ostream* os) { *os << c.name; }

class ClearFirst : public ::testing::TestWithParam<ClearFirstCase> {};

TEST_P(ClearFirst, NamesTheLaterMatchesAsTheBracketShowsThem) {
  const auto& c = GetParam();
  EXPECT_EQ(clearFirstMessage(c.later, c.finalRound), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Matches, ClearFirst,
    ::testing::Values(
        ClearFirstCase{"Semifinal", {{2, 1}}, 3,
                       "Primero borra el resultado de Semifinal 1: ya se jugó con el ganador de este partido."},
        ClearFirstCase{"Quarterfinal", {{2, 4}}, 4,
                       "Primero borra el resultado de Cuartos de final 4: ya se jugó con el ganador de este partido."},
        ClearFirstCase{"Final", {{3, 1}}, 3,
                       "Primero borra el resultado de la Final: ya se jugó con el ganador de este partido."},
        ClearFirstCase{"ThirdPlace", {{999, 1}}, 3,
                       "Primero borra el resultado del partido por el 3er lugar: ya se jugó con el perdedor de este "
                       "partido."},
        ClearFirstCase{"NumberedRound", {{1, 7}}, 6,
                       "Primero borra el resultado de Ronda 1, partido 7: ya se jugó con el ganador de este "
                       "partido."},
        ClearFirstCase{"FinalAndThirdPlace", {{3, 1}, {999, 1}}, 3,
                       "Primero borra el resultado de la Final y del partido por el 3er lugar: ya se jugaron con el "
                       "ganador y el perdedor de este partido."}),
    [](const ::testing::TestParamInfo<ClearFirstCase>& info) { return info.param.name; });

TEST_F(Propagation, SwapMovesPlacesAndLaterWinnersArriveInTheSwappedPlace) {
  auto b = bracket(cat_);
  ASSERT_TRUE(svc_->SwapPlayers(b["R2M1"].id));
  auto op = lastOp();
  EXPECT_EQ(op.kind, "bracket.swap");
  EXPECT_EQ(op.args, (json{{"match_id", b["R2M1"].id}}));
  b = bracket(cat_);
  EXPECT_EQ(b["R2M1"].p1Ref, "R1M2");
  EXPECT_EQ(b["R2M1"].p2Ref, "R1M1");
  EXPECT_EQ(b["R2M1"].p1Source, "bracket_winner");

  decide(b["R1M2"], p_[2]);
  EXPECT_EQ(bracket(cat_)["R2M1"].p1, p_[2]);

  ASSERT_TRUE(svc_->SwapPlayers(b["R1M1"].id));
  b = bracket(cat_);
  EXPECT_EQ(b["R1M1"].p1, p_[3]);
  EXPECT_EQ(b["R1M1"].p2, p_[0]);
  EXPECT_EQ(b["R1M1"].p1Ref, std::nullopt);
}

TEST_F(Propagation, SwapRefusals) {
  auto b = bracket(cat_);
  decide(b["R1M1"], p_[0]);
  const auto ops = opsCount();
  EXPECT_TRUE(hasCode(svc_->SwapPlayers(b["R1M1"].id), "MATCH_CLOSED",
                      "cannot reorder players on a closed match; clear winner first"));
  EXPECT_TRUE(hasCode(svc_->SwapPlayers("99999999-0000-4000-8000-000000000000"), "NOT_FOUND", "match not found"));

  auto groupsCat = addCategory();
  enrollPlayers(groupsCat, 2);
  ASSERT_TRUE(svc_->GenerateGroups(groupsCat, false));
  EXPECT_TRUE(hasCode(svc_->SwapPlayers(groupMatches(groupsCat)[0].id), "INVALID_INPUT",
                      "only bracket matches can be reordered"));
  EXPECT_EQ(opsCount(), ops + 1);  // only the groups

  // a draft clears the winner and allows the swap again
  mustSet(b["R1M1"].id, {{}, false});
  EXPECT_TRUE(svc_->SwapPlayers(b["R1M1"].id));
}

TEST_F(Propagation, StageOfNamesTheStageAndCategory) {
  auto s = svc_->stageOf(bracket(cat_)["R1M1"].id);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->stage, "bracket");
  EXPECT_EQ(s->categoryID, cat_);
  auto groupsCat = addCategory();
  enrollPlayers(groupsCat, 2);
  ASSERT_TRUE(svc_->GenerateGroups(groupsCat, false));
  s = svc_->stageOf(groupMatches(groupsCat)[0].id);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->stage, "group");
  EXPECT_EQ(s->categoryID, groupsCat);
}

}  // namespace
}  // namespace quelvas::flow::testing
