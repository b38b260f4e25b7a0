// A category's settings never rewrite what is drawn or played: while its play
// is frozen (closed, or its tournament finished or archived) the settings of
// play are refused with the freeze's own words; while it is open, a setting
// that contradicts its groups, its bracket or a stored result is refused
// saying how to go on. Its names, cupo, registration and fee stay editable.
#include <gtest/gtest.h>

#include <functional>

#include "core/flow/play_fixture_test.hpp"

namespace quelvas::flow::testing {
namespace {

// One field of a category edit, by column.
struct Setting {
  std::string column;
  std::function<void(wire::CategoryPatch&)> put;
};

// Every setting of play, each with a value other than the fixture's.
std::vector<Setting> playSettings() {
  return {
      {"format", [](auto& p) { p.format = Opt<std::string>::of("round_robin"); }},
      {"group_size", [](auto& p) { p.group_size = Opt<int64_t>::of(3); }},
      {"qualifiers_per_group", [](auto& p) { p.qualifiers_per_group = Opt<int64_t>::of(1); }},
      {"best_of_groups", [](auto& p) { p.best_of_groups = Opt<int64_t>::of(7); }},
      {"best_of_bracket", [](auto& p) { p.best_of_bracket = Opt<int64_t>::of(7); }},
      {"bracket_size", [](auto& p) { p.bracket_size = Opt<int64_t>::of(8); }},
      {"third_place", [](auto& p) { p.third_place = Opt<bool>::of(false); }},
  };
}

// The fields that never touch play, each with a new value and how it reads back.
struct Kept {
  std::string column;
  std::function<void(wire::CategoryPatch&)> put;
  std::string stored;
};
std::vector<Kept> keptSettings() {
  return {
      {"name", [](auto& p) { p.name = Opt<std::string>::of("Todo competidor"); }, "Todo competidor"},
      {"description", [](auto& p) { p.description = Opt<std::string>::of("Sábado"); }, "Sábado"},
      {"max_players", [](auto& p) { p.max_players = Opt<int64_t>::of(40); }, "40"},
      {"registration_opens_at",
       [](auto& p) { p.registration_opens_at = Opt<std::string>::of("2024-03-01T09:00:00-03:00"); },
       "2024-03-01T12:00:00Z"},
      {"registration_closes_at",
       [](auto& p) { p.registration_closes_at = Opt<std::string>::of("2024-03-08T20:00:00Z"); },
       "2024-03-08T20:00:00Z"},
      {"entry_fee_clp", [](auto& p) { p.entry_fee_clp = Opt<int64_t>::of(5000); }, "5000"},
      {"self_registration", [](auto& p) { p.self_registration = Opt<bool>::of(true); }, "1"},
      {"requires_approval", [](auto& p) { p.requires_approval = Opt<bool>::of(true); }, "1"},
  };
}

class CategorySettings : public PlayFixture {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    exec("UPDATE tournaments SET status = 'in_progress' WHERE id = ?", {kTournament});
    cat_ = addCategory({.groupSize = 4, .qualifiers = 2});
    p_ = enrollPlayers(cat_, 8);
    ASSERT_TRUE(svc_->GenerateGroups(cat_, false));
  }

  Result<> edit(const std::function<void(wire::CategoryPatch&)>& put) {
    wire::CategoryPatch p;
    put(p);
    return svc_->UpdateCategory(cat_, p);
  }

  // The category row and everything drawn or played in it, as text.
  std::string state() {
    std::string out;
    for (const char* q : {"SELECT * FROM categories", "SELECT * FROM groups", "SELECT * FROM group_matches",
                          "SELECT * FROM brackets", "SELECT * FROM bracket_matches"}) {
      auto rows = db_->query(std::string(q) + " ORDER BY 1");
      EXPECT_TRUE(rows) << rows.error().text();
      if (!rows) continue;
      for (const auto& r : *rows) {
        for (size_t i = 0; i < r.size(); ++i) {
          const auto& v = r[i];
          out += (v.is_null() ? std::string("NULL") : v.is_int() ? std::to_string(v.as_int()) : v.as_text()) + "|";
        }
        out += "\n";
      }
    }
    return out;
  }

  std::string nameOf(const std::string& user) { return text("SELECT name FROM users WHERE id = ?", {user}); }

  std::string cat_;
  std::vector<std::string> p_;
};

// ---- frozen ----

struct Freeze {
  std::string name;
  bool closed;
  std::string status;  // the tournament's
  std::string code, msg;
};

void PrintTo(const Freeze& f, std::ostream* os) { *os << f.name; }

class FrozenSettings : public CategorySettings, public ::testing::WithParamInterface<Freeze> {};

TEST_P(FrozenSettings, RefuseEveryChangeOfPlayAndKeepTheRest) {
  const Freeze& f = GetParam();
  playAll(groupMatches(cat_));
  ASSERT_TRUE(svc_->GenerateBracket(cat_));
  if (f.closed) {
    ASSERT_TRUE(svc_->CloseCategory(cat_));
  }
  exec("UPDATE tournaments SET status = ? WHERE id = ?", {f.status, kTournament});

  const std::string before = state();
  const auto ops = opsCount();
  for (const auto& s : playSettings()) {
    EXPECT_TRUE(hasCode(edit(s.put), f.code, f.msg)) << s.column;
    // Beside a field that is free to change, the whole edit is refused.
    EXPECT_TRUE(hasCode(edit([&](auto& p) {
                          s.put(p);
                          p.name = Opt<std::string>::of("Otra");
                        }),
                        f.code, f.msg))
        << s.column;
  }
  EXPECT_EQ(state(), before);
  EXPECT_EQ(opsCount(), ops);

  // A setting sent with the value it has changes nothing and is taken, so a
  // form may send every field.
  auto same = edit([](auto& p) {
    p.name = Opt<std::string>::of("Cat de siempre");
    p.format = Opt<std::string>::of("groups_bracket");
    p.group_size = Opt<int64_t>::of(4);
    p.qualifiers_per_group = Opt<int64_t>::of(2);
    p.best_of_groups = Opt<int64_t>::of(5);
    p.best_of_bracket = Opt<int64_t>::of(5);
    p.bracket_size = Opt<int64_t>::null();
    p.third_place = Opt<bool>::of(true);
  });
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(text("SELECT name FROM categories WHERE id = ?", {cat_}), "Cat de siempre");

  for (const auto& k : keptSettings()) {
    auto r = edit(k.put);
    ASSERT_TRUE(r) << k.column << ": " << r.error().text();
    EXPECT_EQ(text(fmt::format("SELECT CAST({} AS TEXT) FROM categories WHERE id = ?", k.column), {cat_}), k.stored)
        << k.column;
    EXPECT_EQ(lastOp().kind, "category.update");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Freezes, FrozenSettings,
    ::testing::Values(Freeze{"Closed", true, "in_progress", "CATEGORY_CLOSED", kClosedText},
                      Freeze{"Finished", false, "finished", "TOURNAMENT_FINISHED", kFinishedText},
                      Freeze{"Archived", false, "archived", "TOURNAMENT_FINISHED", kFinishedText},
                      // The tournament's end is said first.
                      Freeze{"ClosedAndFinished", true, "finished", "TOURNAMENT_FINISHED", kFinishedText}),
    [](const auto& info) { return info.param.name; });

// ---- drawn or played ----

TEST_F(CategorySettings, ASettingThatContradictsTheDrawOrAResultIsRefusedSayingHowToGoOn) {
  // A match of Group A's first round played 3-1.
  auto gm = groupMatches(cat_);
  ASSERT_GE(gm.size(), 2u);
  mustSet(gm[0].id, {{{11, 5}, {5, 11}, {11, 5}, {11, 5}}, std::nullopt});
  const std::string groupsLocked = "La categoría ya tiene grupos: para cambiar {}, borra primero los grupos y la llave.";
  const std::string bracketLocked = "La categoría ya tiene llave: para cambiar {}, borra primero {}.";
  const std::string played = fmt::format(
      "Grupo A · Ronda 1 ({} – {}) terminó 3–1 en sets: no cabe al mejor de 3. Corrige o borra ese resultado antes "
      "de cambiar el máximo de sets en grupos.",
      nameOf(gm[0].p1), nameOf(gm[0].p2));
  const std::string drafted = fmt::format(
      "Grupo A · Ronda 1 ({} – {}) va 2–2 en sets: no cabe al mejor de 3. Corrige o borra ese resultado antes de "
      "cambiar el máximo de sets en grupos.",
      nameOf(gm[1].p1), nameOf(gm[1].p2));

  struct Case {
    std::string name;
    std::function<void(wire::CategoryPatch&)> put;
    std::string msg;
  };
  const Case refused[] = {
      {"format", [](auto& p) { p.format = Opt<std::string>::of("single_elim"); },
       fmt::format(fmt::runtime(groupsLocked), "el formato")},
      {"group size", [](auto& p) { p.group_size = Opt<int64_t>::of(3); },
       fmt::format(fmt::runtime(groupsLocked), "el tamaño de los grupos")},
      {"qualifiers", [](auto& p) { p.qualifiers_per_group = Opt<int64_t>::of(1); },
       fmt::format(fmt::runtime(groupsLocked), "el número de clasificados por grupo")},
      {"best of 3 under a played 3-1", [](auto& p) { p.best_of_groups = Opt<int64_t>::of(3); }, played},
  };
  auto expectRefused = [&](const Case& c) {
    const std::string before = state();
    const auto ops = opsCount();
    EXPECT_TRUE(hasCode(edit(c.put), "SETTING_LOCKED", c.msg)) << c.name;
    EXPECT_EQ(state(), before) << c.name;
    EXPECT_EQ(opsCount(), ops) << c.name;
  };
  for (const auto& c : refused) expectRefused(c);

  // Corrected to 3-0 it still does not fit best of 3.
  mustSet(gm[0].id, {{{11, 5}, {11, 5}, {11, 5}}, std::nullopt});
  expectRefused({"best of 3 under a 3-0", [](auto& p) { p.best_of_groups = Opt<int64_t>::of(3); },
                 fmt::format("Grupo A · Ronda 1 ({} – {}) terminó 3–0 en sets: no cabe al mejor de 3. Corrige o borra "
                             "ese resultado antes de cambiar el máximo de sets en grupos.",
                             nameOf(gm[0].p1), nameOf(gm[0].p2))});
  // Left as a draft of two sets it fits; the other match of the round,
  // drafted at 2-2, does not.
  mustSet(gm[0].id, {{{11, 5}, {11, 5}}, std::nullopt});
  mustSet(gm[1].id, {{{11, 5}, {5, 11}, {11, 5}, {5, 11}}, false});
  expectRefused({"best of 3 under a draft", [](auto& p) { p.best_of_groups = Opt<int64_t>::of(3); }, drafted});

  // What the groups leave free: a best-of that every sheet fits, and the
  // bracket's settings while there is no bracket.
  ASSERT_TRUE(edit([](auto& p) { p.best_of_groups = Opt<int64_t>::of(7); }));
  ASSERT_TRUE(edit([](auto& p) { p.best_of_bracket = Opt<int64_t>::of(3); }));
  ASSERT_TRUE(edit([](auto& p) { p.bracket_size = Opt<int64_t>::of(4); }));
  ASSERT_TRUE(edit([](auto& p) { p.third_place = Opt<bool>::of(false); }));
  EXPECT_EQ(count("SELECT best_of_groups * 100 + best_of_bracket * 10 + third_place FROM categories WHERE id = ?",
                  {cat_}),
            730);

  // With the bracket made (semifinals of four, best of 3): its size, its
  // third place, the format, and a best-of a played semifinal does not fit.
  ASSERT_TRUE(edit([](auto& p) { p.best_of_groups = Opt<int64_t>::of(5); }));
  for (const auto& m : groupMatches(cat_)) mustSet(m.id, win(true));
  ASSERT_TRUE(svc_->GenerateBracket(cat_));
  auto b = bracket(cat_);
  mustSet(b["R1M1"].id, {{{11, 5}, {5, 11}, {11, 5}}, std::nullopt});
  const Case bracketCases[] = {
      {"bracket size", [](auto& p) { p.bracket_size = Opt<int64_t>::of(8); },
       fmt::format(fmt::runtime(bracketLocked), "el tamaño de la llave", "los grupos y la llave")},
      {"third place", [](auto& p) { p.third_place = Opt<bool>::of(true); },
       fmt::format(fmt::runtime(bracketLocked), "el partido por el 3er lugar", "los grupos y la llave")},
      {"bracket size cleared", [](auto& p) { p.bracket_size = Opt<int64_t>::null(); },
       fmt::format(fmt::runtime(bracketLocked), "el tamaño de la llave", "los grupos y la llave")},
      {"format", [](auto& p) { p.format = Opt<std::string>::of("round_robin"); },
       fmt::format(fmt::runtime(groupsLocked), "el formato")},
  };
  for (const auto& c : bracketCases) expectRefused(c);
  // Raising the bracket's best-of would leave its 2-1 unfinished: refused
  // until that result is cleared.
  expectRefused({"bracket best of 5 over a played 2-1", [](auto& p) { p.best_of_bracket = Opt<int64_t>::of(5); },
                 fmt::format("Semifinal 1 ({} – {}) terminó 2–1 en sets: al mejor de 5 se gana con 3. Corrige o borra "
                             "ese resultado antes de cambiar el máximo de sets en la llave.",
                             nameOf(*b["R1M1"].p1), nameOf(*b["R1M1"].p2))});
  mustSet(b["R1M1"].id, {{}, false});
  ASSERT_TRUE(edit([](auto& p) { p.best_of_bracket = Opt<int64_t>::of(5); }));
  mustSet(b["R1M2"].id, {{{11, 5}, {5, 11}, {11, 5}, {11, 5}}, std::nullopt});
  expectRefused({"bracket best of 3", [](auto& p) { p.best_of_bracket = Opt<int64_t>::of(3); },
                 fmt::format("Semifinal 2 ({} – {}) terminó 3–1 en sets: no cabe al mejor de 3. Corrige o borra ese "
                             "resultado antes de cambiar el máximo de sets en la llave.",
                             nameOf(*b["R1M2"].p1), nameOf(*b["R1M2"].p2))});

  // The draw cleared, every setting is free again.
  ASSERT_TRUE(svc_->ResetCategory(cat_));
  for (const auto& s : playSettings()) {
    auto r = edit(s.put);
    EXPECT_TRUE(r) << s.column << ": " << (r ? "" : r.error().text());
  }
}

// ---- a best-of over stored sheets ----

// Each best-of, raised or lowered over one stored sheet of its stage: a draft
// must still keep the set rule, a played match must still be complete (its
// winner with exactly the sets needed), or the change is refused naming the
// match. The other stage's best-of stays free.
struct BestOfCase {
  std::string name;
  bool bracket;  // the stage of the stored sheet
  int64_t from;  // both best-ofs before the change
  std::vector<SetScore> sets;
  bool played;
  std::string column;  // the best-of changed
  int64_t to;
  std::string refusal;  // empty: taken; else how the sheet stands and why, as said
};
void PrintTo(const BestOfCase& c, std::ostream* os) { *os << c.name; }

class BestOfOverSheets : public PlayFixture, public ::testing::WithParamInterface<BestOfCase> {
 protected:
  void SetUp() override {
    PlayFixture::SetUp();
    exec("UPDATE tournaments SET status = 'in_progress' WHERE id = ?", {kTournament});
  }
};

TEST_P(BestOfOverSheets, FitOrAreRefusedNamingTheMatch) {
  const auto& c = GetParam();
  std::string cat, match, label, p1, p2;
  if (c.bracket) {
    cat = addCategory({.format = "single_elim", .bestOfGroups = c.from, .bestOfBracket = c.from});
    enrollPlayers(cat, 4);
    ASSERT_TRUE(svc_->GenerateBracket(cat));
    const BM semi = bracket(cat)["R1M1"];
    match = semi.id, label = "Semifinal 1", p1 = *semi.p1, p2 = *semi.p2;
  } else {
    cat = addCategory({.bestOfGroups = c.from, .bestOfBracket = c.from});
    enrollPlayers(cat, 4);
    ASSERT_TRUE(svc_->GenerateGroups(cat, false));
    const GM first = groupMatches(cat)[0];
    match = first.id, p1 = first.p1, p2 = first.p2;
    label = fmt::format("Grupo A · Ronda {}", count("SELECT round FROM group_matches WHERE id = ?", {match}));
  }
  mustSet(match, {c.sets, c.played});
  // The sheet and whether it is played, and both best-ofs.
  const std::string table = c.bracket ? "bracket_matches" : "group_matches";
  auto sheet = [&] {
    return text(fmt::format("SELECT printf('%s|%d', sets, played_at IS NOT NULL) FROM {} WHERE id = ?", table),
                {match});
  };
  auto bestOfs = [&] {
    return count("SELECT best_of_groups * 10 + best_of_bracket FROM categories WHERE id = ?", {cat});
  };
  const std::string before = sheet();
  ASSERT_TRUE(before.ends_with(c.played ? "|1" : "|0")) << before;
  const auto ops = opsCount();

  wire::CategoryPatch patch;
  (c.column == "best_of_groups" ? patch.best_of_groups : patch.best_of_bracket) = Opt<int64_t>::of(c.to);
  auto r = svc_->UpdateCategory(cat, patch);
  EXPECT_EQ(sheet(), before);
  if (c.refusal.empty()) {
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(bestOfs(), c.column == "best_of_groups" ? c.to * 10 + c.from : c.from * 10 + c.to);
    return;
  }
  const std::string field = c.column == "best_of_groups" ? "el máximo de sets en grupos" : "el máximo de sets en la llave";
  EXPECT_TRUE(hasCode(r, "SETTING_LOCKED",
                      fmt::format("{} ({} – {}) {}. Corrige o borra ese resultado antes de cambiar {}.", label,
                                  text("SELECT name FROM users WHERE id = ?", {p1}),
                                  text("SELECT name FROM users WHERE id = ?", {p2}), c.refusal, field)));
  EXPECT_EQ(bestOfs(), c.from * 11);
  EXPECT_EQ(opsCount(), ops);
}

const std::vector<SetScore> kThreeNil = {{11, 5}, {11, 5}, {11, 5}};
const std::vector<SetScore> kThreeOne = {{11, 5}, {5, 11}, {11, 5}, {11, 5}};
const std::vector<SetScore> kTwoOne = {{11, 5}, {5, 11}, {11, 5}};
const std::vector<SetScore> kTwoTwo = {{11, 5}, {5, 11}, {11, 5}, {5, 11}};
const std::vector<SetScore> kOneNil = {{11, 5}};

INSTANTIATE_TEST_SUITE_P(
    Sheets, BestOfOverSheets,
    ::testing::Values(
        // A group match.
        BestOfCase{"GroupPlayedRaised", false, 5, kThreeNil, true, "best_of_groups", 7,
                   "terminó 3–0 en sets: al mejor de 7 se gana con 4"},
        BestOfCase{"GroupPlayedInThreeRaised", false, 3, kTwoOne, true, "best_of_groups", 5,
                   "terminó 2–1 en sets: al mejor de 5 se gana con 3"},
        BestOfCase{"GroupPlayedLowered", false, 5, kThreeOne, true, "best_of_groups", 3,
                   "terminó 3–1 en sets: no cabe al mejor de 3"},
        BestOfCase{"GroupPlayedThreeNilLowered", false, 5, kThreeNil, true, "best_of_groups", 3,
                   "terminó 3–0 en sets: no cabe al mejor de 3"},
        BestOfCase{"GroupDraftRaised", false, 5, kTwoOne, false, "best_of_groups", 7, ""},
        BestOfCase{"GroupDraftLoweredFits", false, 5, kOneNil, false, "best_of_groups", 3, ""},
        BestOfCase{"GroupDraftLoweredTooLong", false, 5, kTwoTwo, false, "best_of_groups", 3,
                   "va 2–2 en sets: no cabe al mejor de 3"},
        BestOfCase{"GroupPlayedBracketBestOfFree", false, 5, kThreeNil, true, "best_of_bracket", 7, ""},
        // A bracket match.
        BestOfCase{"BracketPlayedRaised", true, 5, kThreeNil, true, "best_of_bracket", 7,
                   "terminó 3–0 en sets: al mejor de 7 se gana con 4"},
        BestOfCase{"BracketPlayedInThreeRaised", true, 3, kTwoOne, true, "best_of_bracket", 5,
                   "terminó 2–1 en sets: al mejor de 5 se gana con 3"},
        BestOfCase{"BracketPlayedLowered", true, 5, kThreeOne, true, "best_of_bracket", 3,
                   "terminó 3–1 en sets: no cabe al mejor de 3"},
        BestOfCase{"BracketDraftRaised", true, 5, kTwoOne, false, "best_of_bracket", 7, ""},
        BestOfCase{"BracketDraftLoweredFits", true, 5, kOneNil, false, "best_of_bracket", 3, ""},
        BestOfCase{"BracketDraftLoweredTooLong", true, 5, kTwoTwo, false, "best_of_bracket", 3,
                   "va 2–2 en sets: no cabe al mejor de 3"},
        BestOfCase{"BracketPlayedGroupBestOfFree", true, 5, kThreeNil, true, "best_of_groups", 3, ""}),
    [](const auto& info) { return info.param.name; });

// A bracket without groups (format "single_elim") holds its format, size and
// third place, and its refusal names only the bracket.
TEST_F(CategorySettings, ABracketAloneHoldsItsFormat) {
  const std::string knockout = addCategory({.format = "single_elim"});
  enrollPlayers(knockout, 4);
  ASSERT_TRUE(svc_->GenerateBracket(knockout));
  wire::CategoryPatch p;
  p.format = Opt<std::string>::of("groups_bracket");
  EXPECT_TRUE(hasCode(svc_->UpdateCategory(knockout, p), "SETTING_LOCKED",
                      "La categoría ya tiene llave: para cambiar el formato, borra primero la llave."));
  // The groups' settings mean nothing to it and stay free.
  wire::CategoryPatch g;
  g.group_size = Opt<int64_t>::of(3);
  g.qualifiers_per_group = Opt<int64_t>::of(1);
  EXPECT_TRUE(svc_->UpdateCategory(knockout, g));
}

}  // namespace
}  // namespace quelvas::flow::testing
