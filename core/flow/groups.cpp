// Round-robin groups of a category and their tables.
#include <fmt/format.h>

#include "core/engine/groups/groups.hpp"
#include "core/flow/play.hpp"
#include "core/flow/service.hpp"

namespace quelvas::flow {

using contract::fail;

namespace {

// Gives a refusal from the group engine the code INVALID_INPUT and keeps its message, so failures
// of planning, dealing and pairing leave the service as coded errors.
std::unexpected<Error> invalidInput(const Error& engineErr) { return fail("INVALID_INPUT", engineErr.msg()); }

}  // namespace

// Columns are read by position, so the SELECT list and the indexes below must change together.
// Takes any Querier: GenerateGroups passes its transaction, Standings its lookup connection.
Result<categoryFormat> loadFormat(store::Querier& reader, std::string_view categoryID) {
  auto row = reader.query_one(
      "SELECT format, group_size, best_of_groups, best_of_bracket, qualifiers_per_group, bracket_size, third_place "
      "FROM categories WHERE id = ?",
      {categoryID});
  // Two levels: the outer result fails when the query does, the inner one is empty when no
  // category has this id.
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail("CATEGORY_NOT_FOUND", "category not found");
  const store::Row& r = **row;
  categoryFormat f;
  f.Format = r[0].as_text();
  f.GroupSize = r[1].as_int();
  f.BestOfGroups = r[2].as_int();
  f.BestOfBracket = r[3].as_int();
  f.QualifiersPerGroup = r[4].as_int();
  f.BracketSize = r[5].opt_int();
  f.ThirdPlace = r[6].as_int() != 0;
  return f;
}

// Builds one group's table from its stored members and matches. Matches that don't count are
// filtered out here, before standings::Compute sees them, and q is the last rank that qualifies.
Result<GroupStandings> groupStandings(store::Querier& reader, std::string_view groupID, std::string_view name,
                                      int64_t q) {
  GroupStandings g;
  g.GroupID = std::string(groupID);
  g.Name = std::string(name);

  // Compute receives the members in seed order; without the ORDER BY that order would be left to
  // the database.
  auto memberRows = reader.query("SELECT user_id FROM group_members WHERE group_id = ? ORDER BY seed", {groupID});
  if (!memberRows) return std::unexpected(memberRows.error());
  std::vector<std::string> members;
  members.reserve(memberRows->size());
  for (const auto& r : *memberRows) members.push_back(r[0].as_text());

  auto matchRows = reader.query(
      "SELECT p1_id, p2_id, p1_score, p2_score, played_at FROM group_matches WHERE group_id = ?", {groupID});
  if (!matchRows) return std::unexpected(matchRows.error());
  std::vector<standings::MatchInput> played;
  for (const auto& r : *matchRows) {
    // Counts only when stored as played with both players and a clear score.
    if (r[0].is_null() || r[1].is_null() || r[2].is_null() || r[3].is_null() || r[4].is_null()) continue;
    // A level score has no winner. A stored 2-2 is skipped even with played_at set, so it also
    // keeps the group incomplete.
    if (r[2].as_int() == r[3].as_int()) continue;
    played.push_back({r[0].as_text(), r[1].as_text(), r[2].as_int(), r[3].as_int()});
  }

  const auto n = static_cast<int64_t>(members.size());
  g.Played = static_cast<int64_t>(played.size());
  // Each pair meets once: 4 members give 4 * 3 / 2 = 6 matches. A single member has 0 of 0 and so
  // counts as complete.
  g.Total = n < 2 ? 0 : n * (n - 1) / 2;
  g.Incomplete = g.Played < g.Total;
  // An empty group also has 0 of 0, which the comparison above takes for complete. It is marked
  // incomplete here and returned without rows.
  if (members.empty()) {
    g.Incomplete = true;
    return g;
  }
  for (auto& s : standings::Compute(played, members)) {
    StandingRow row;
    static_cast<standings::Standing&>(row) = std::move(s);
    // Qualification follows Rank and not the row's position, so members given the same rank would
    // qualify or miss out together.
    row.Qualified = row.Rank <= q;
    g.Rows.push_back(std::move(row));
  }
  return g;
}

// One incomplete group makes the whole category incomplete, while a category without groups stays
// complete. A failure in any group fails the whole call rather than giving partial tables.
Result<Standings> computeStandings(store::Querier& reader, std::string_view categoryID, int64_t q) {
  auto groups =
      reader.query("SELECT id, name FROM groups WHERE category_id = ? ORDER BY name COLLATE group_order", {categoryID});
  if (!groups) return std::unexpected(groups.error());
  Standings out;
  for (const auto& r : *groups) {
    auto g = groupStandings(reader, r[0].as_text(), r[1].as_text(), q);
    if (!g) return std::unexpected(g.error());
    if (g->Incomplete) out.Complete = false;
    out.Groups.push_back(std::move(*g));
  }
  return out;
}

Result<> deleteGroups(Tx& tx, std::string_view categoryID) {
  auto ids = tx.query("SELECT id FROM groups WHERE category_id = ? ORDER BY name COLLATE group_order", {categoryID});
  if (!ids) return std::unexpected(ids.error());
  for (const auto& r : *ids) {
    if (auto d = tx.remove("groups", json{{"id", r[0].as_text()}}); !d) return d;
  }
  return {};
}

// Replaces the category's groups with a fresh deal of its approved players, as one recorded
// operation. force lifts only the checks for played matches and for a bracket: the format, the
// minimum of two players and the freeze of closed or finished play still apply.
Result<> Service::GenerateGroups(std::string_view categoryID, bool force) {
  auto tournament = tournamentOfCategory(categoryID);
  if (!tournament) return std::unexpected(tournament.error());
  const std::string cat(categoryID);
  json args = {{"category_id", cat}, {"force", force}};

  return mutatePlay(*tournament, PlayScope::ofCategory(cat), "groups.generate", args, [&](Tx& tx) -> Result<> {
    auto format = loadFormat(tx, cat);
    if (!format) return std::unexpected(format.error());
    if (format->Format == "single_elim") {
      return fail("FORMAT_HAS_NO_GROUPS", "this category is bracket only: generate the bracket directly");
    }

    if (!force) {
      // Drafts have no played_at, so they don't block a new deal and are lost with the old groups.
      auto played = tx.query_one(
          "SELECT COUNT(*) FROM group_matches m JOIN groups g ON g.id = m.group_id "
          "WHERE g.category_id = ? AND m.played_at IS NOT NULL",
          {cat});
      if (!played) return std::unexpected(played.error());
      if (int64_t n = (**played)[0].as_int(); n > 0) {
        return fail("GROUPS_HAVE_RESULTS",
                    fmt::format("the category already has {} played match(es); reset the category before "
                                "regenerating groups",
                                n));
      }
      // A bracket blocks even when no group match is played. With force this check is skipped and
      // the bracket stays as it is, beside the new groups.
      auto brackets = tx.query_one("SELECT COUNT(*) FROM brackets WHERE category_id = ?", {cat});
      if (!brackets) return std::unexpected(brackets.error());
      if ((**brackets)[0].as_int() > 0) {
        return fail("BRACKET_EXISTS", "the category already has a bracket; reset it before regenerating groups");
      }
    }

    // The deal follows this order, strongest first. The id breaks ties in ranking points, so the
    // same players are always listed the same way.
    auto rows = tx.query(
        "SELECT u.id, u.ranking_points FROM registrations r JOIN users u ON u.id = r.user_id "
        "WHERE r.category_id = ? AND r.status = 'approved' ORDER BY u.ranking_points DESC, u.id",
        {cat});
    if (!rows) return std::unexpected(rows.error());
    if (rows->size() < 2) return fail("NOT_ENOUGH_PLAYERS", "need at least 2 approved players");
    std::vector<groups::Player> players;
    players.reserve(rows->size());
    for (const auto& r : *rows) players.push_back({r[0].as_text(), r[1].as_int()});

    // Planning and dealing both come before the deletion below, so a refusal by the engine is
    // returned while the old groups are still untouched.
    auto plan = groups::PlanFor(static_cast<int64_t>(players.size()), format->GroupSize);
    if (!plan) return invalidInput(plan.error());
    auto dealt = groups::Generate(players, plan->Groups);
    if (!dealt) return invalidInput(dealt.error());

    if (auto d = deleteGroups(tx, cat); !d) return d;

    for (const auto& group : *dealt) {
      const std::string groupID = NewID();
      // The group row goes in before the members and matches that carry its id.
      if (auto r = tx.insert("groups", json{{"id", groupID}, {"category_id", cat}, {"name", group.Name}}); !r) {
        return r;
      }
      std::vector<std::string> ids;
      ids.reserve(group.Members.size());
      for (const auto& m : group.Members) {
        if (auto r = tx.insert("group_members", json{{"group_id", groupID}, {"user_id", m.ID}, {"seed", m.Seed}});
            !r) {
          return r;
        }
        ids.push_back(m.ID);
      }
      const auto n = static_cast<int64_t>(ids.size());
      // An even group needs n - 1 rounds; an odd one needs n, as one player rests in each. So 4
      // members play 3 rounds of 2 matches, and 3 members play 3 rounds of 1.
      const int64_t rounds = n < 2 ? 0 : (n % 2 == 0 ? n - 1 : n);
      for (int64_t round = 1; round <= rounds; ++round) {
        auto matches = groups::RoundRobinRound(ids, round);
        if (!matches) return invalidInput(matches.error());
        for (const auto& m : *matches) {
          if (auto r = tx.insert("group_matches", json{{"id", NewID()},
                                                       {"group_id", groupID},
                                                       {"round", round},
                                                       {"p1_id", m.P1ID},
                                                       {"p2_id", m.P2ID}});
              !r) {
            return r;
          }
        }
      }
    }
    return {};
  });
}

// Nothing is stored: the tables are worked out from the rows at each call, with the category's
// current number of qualifiers.
Result<flow::Standings> Service::Standings(std::string_view categoryID) {
  auto format = loadFormat(lookups(), categoryID);
  if (!format) return std::unexpected(format.error());
  return computeStandings(lookups(), categoryID, format->QualifiersPerGroup);
}

}  // namespace quelvas::flow
