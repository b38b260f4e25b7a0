#include "core/server/search.hpp"

#include <gtest/gtest.h>

#include "core/store/sqlite.hpp"

namespace quelvas::server {
namespace {

TEST(Fold, CaseAndAccentsGoWhateverTheNormalForm) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Ñancupil", "nancupil"},
      {"N\xCC\x83" "ancupil", "nancupil"},  // N + combining tilde (NFD)
      {"ÁLVAREZ", "alvarez"},
      {"A\xCC\x81lvarez", "alvarez"},
      {"Pérez", "perez"},
      {"Muñoz Ibáñez", "munoz ibanez"},
      {"Çelik Günther", "celik gunther"},
      {"Straße", "strasse"},
      {"ÉLODIE Ø", "elodie ø"},  // a letter of its own, not a letter with a mark
      {"王小明", "王小明"},
      {"\xCC\x81", ""},                  // a lone combining mark
      {"a\xFF" "b", "a\xFF" "b"},        // a byte that is not UTF-8 stays
      {"J_g%", "j_g%"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.out) << c.in;
}

// The pattern agrees with SQLite's LIKE between two "%" on folded texts.
TEST(SearchPattern, MatchesAsLikeDoes) {
  auto db = store::Database::open(":memory:");
  ASSERT_TRUE(db) << db.error().text();
  const std::string texts[] = {"",      "a",          "abc",   "ac",     "perez", "jose perez munoz",
                               "王小明", "王a明", "pepe", "aaab",  "abab"};
  const std::string patterns[] = {"",    "%",   "%%",   "_",    "__",   "___",  "a_c",  "a%c", "ez",
                                  "r_z", "pe%z", "z%p", "p_p_", "王_明", "_明",  "小",   "b_",  "ab%ab",
                                  "a%a%b", "%b", "aab", "x"};
  for (const auto& p : patterns) {
    SearchPattern pattern(p);
    for (const auto& t : texts) {
      auto row = (*db)->query_one("SELECT ? LIKE ?", {t, "%" + p + "%"});
      ASSERT_TRUE(row && *row);
      EXPECT_EQ(pattern.matches(t), (**row)[0].as_int() == 1) << "\"" << t << "\" LIKE \"%" << p << "%\"";
    }
  }
}

}  // namespace
}  // namespace quelvas::server
