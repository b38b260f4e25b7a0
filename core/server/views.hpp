#pragma once
// The read views' helpers: the rows they read and the pure rules behind some
// fields of the response records (core/wire). Each record writes its keys in
// field order; every field is always present (null when it has no value,
// unless the record says otherwise) and lists are never null. The read
// operations that build them are members of Server (server.hpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/flow/inputs.hpp"
#include "core/server/api.hpp"

namespace quelvas::server {

using wire::kSiteBase;

using wire::ref;
using wire::intOpt;
using wire::PlayerRef;
using wire::Player;
using wire::Club;
using wire::SyncError;
using wire::SyncStatus;
using wire::CategoryCounts;
using wire::NextStep;
using wire::Category;
using wire::TournamentSummary;
using wire::Tournament;
using wire::Registration;
using wire::Slot;
using wire::SetScore;
using wire::Match;
using wire::GroupMember;
using wire::Group;
using wire::StandingRow;
using wire::GroupStandings;
using wire::Standings;
using wire::BracketRound;
using wire::Bracket;
using wire::Place;
using wire::Placement;
using wire::DeskTable;
using wire::ControlDesk;

// A stored value of a closed set as its enumerator. The tables' CHECK
// constraints keep stored texts in their sets.
template <wire::TextEnum E>
E stored(std::string_view text) {
  return wire::enumOf<E>(text).value_or(E{});
}

// One row of the derived table of group and bracket matches.
struct matchRow {
  std::string id;
  std::string stage;
  std::string category_id;
  std::string category_name;
  ref group_id;
  ref group_name;
  int64_t round = 0;
  intOpt position;
  ref p1_id;
  ref p2_id;
  ref winner_id;
  ref p1_source;
  ref p2_source;
  ref p1_source_ref;
  ref p2_source_ref;
  intOpt p1_score;
  intOpt p2_score;
  ref sets;
  ref played_at;
  ref scheduled_at;
  intOpt table_no;
  int64_t best_of = 0;
  int64_t total_rounds = 0;
};

// The enrolment preview: "blocked" (the full error body) is left out when
// nothing blocks; "warnings" is always a list.
Json enrollCheckJSON(const flow::EnrollCheck& c);

// ---- pure rules of the category record ----

// What the category's state depends on.
struct categoryFacts {
  ref closedAt;
  wire::TournamentStatus tournamentStatus{};
  bool hasMatches = false;  // at least one group or bracket match
  bool finalDecided = false;
  ref opensAt;   // the category's registration opening, else the tournament's
  ref closesAt;  // the same for the closing
  int64_t approved = 0;
  int64_t pending = 0;
  int64_t maxPlayers = 0;
};
// "finished", "draft", "in_progress", "pending", "upcoming", "closed",
// "open" or "full", by the first rule that holds at `now`.
wire::CategoryState categoryState(const categoryFacts& f, std::chrono::system_clock::time_point now);

// What the plan text depends on.
struct planFacts {
  wire::Format format{};
  int64_t groupSize = 0;
  int64_t qualifiersPerGroup = 0;
  intOpt bracketSize;
  bool thirdPlace = false;
  int64_t bestOfGroups = 0;
  int64_t bestOfBracket = 0;
  // The members of each group as drawn, in any order; empty before the draw.
  std::vector<int64_t> drawnSizes{};
};
// The plan fragments joined by " · ". Once groups are drawn they are said as
// drawn ("8 grupos de 3", "1 grupo de 4 y 3 de 3"), before it as set.
std::string plan(const planFacts& p);
// The drawn groups said by size, largest first: "8 grupos de 3",
// "1 grupo de 4 y 3 de 3", "2 grupos de 5, 1 de 4 y 1 de 3".
std::string drawnGroups(std::vector<int64_t> sizes);

NextStep nextStep(bool closed, wire::Format format, const CategoryCounts& counts, bool finalDecided);

// An RFC 3339 instant ("2024-03-09T18:30:05Z", fraction and offset allowed);
// nothing when the text is not one.
std::optional<std::chrono::system_clock::time_point> parseInstant(std::string_view s);

// ---- labels of matches ----

// The label of a bracket place's source; `groupName` gives the name of a
// group by id (nothing when no such group was read).
std::string sourceLabel(wire::SlotSource source, const ref& sourceRef,
                        const std::function<std::optional<std::string>(const std::string&)>& groupName);

}  // namespace quelvas::server
