// Handlers of registrations, groups, standings, brackets, the placement,
// single matches, the scheduling of a round and the sync requests.
#include <charconv>

#include "core/server/handlers.hpp"
#include "core/server/server.hpp"

namespace quelvas::server {

namespace {

using store::Value;

// A round's schedule with its items unread: each is read as a partial
// update, with the words of one match's schedule.
struct roundBody {
  std::vector<Json> items;
  static auto jsonFields() { return std::tuple{field("items", &roundBody::items)}; }
};

// Clearing the type and the body leaves the status as the whole answer, whatever the Response held
// before.
void noContent(Response& w, int status) {
  w.status = status;
  w.contentType.clear();
  w.body.clear();
}

// Gives a bare Error, not a Result, so callers wrap it in std::unexpected, unlike contract::fail,
// whose value they return directly.
Error badBody(const std::string& description) { return Error("INVALID_BODY", "cuerpo inválido: " + description); }

// Whether the request declares a body: a length that is not 0, or a body of
// unknown length (chunked).
bool declaresBody(const Request& r) {
  std::string len = r.header("Content-Length");
  // Without a length, a body already held in the request counts too: a handler called without a
  // socket may carry a body and no headers at all.
  if (len.empty()) return !r.body.empty() || !r.header("Transfer-Encoding").empty();
  int64_t n = 0;
  auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), n);
  // Only a length that reads entirely as zero means no body: "0" gives false and "12" gives true.
  // In "12x" the parse stops at the x, short of the end, so it also gives true and the body is
  // then read and judged by readJSON.
  return ec != std::errc() || p != len.data() + len.size() || n != 0;
}

// The first mistyped time or table of a schedule, in the words of its type;
// a mistyped match_id reads as none (the match is then not found).
Result<> scheduleTypes(const wire::PartialRead& read) {
  // Keys are tried in the order the decoder listed them, so with both fields mistyped the caller
  // hears only of the one listed first.
  for (const auto& key : read.mistyped) {
    if (key == "scheduled_at") return contract::fail("INVALID_BODY", "scheduled_at tiene que ser texto o null");
    if (key == "table_no") return contract::fail("INVALID_BODY", "table_no tiene que ser un entero o null");
  }
  return {};
}

// ---- shared look-ups ----

// The registration's view and its tournament; NOT_FOUND "registration not found".
Result<std::pair<Registration, std::string>> registrationView(const Server& api, std::string_view id) {
  return api.viewed([&](Reads& v) -> Result<std::pair<Registration, std::string>> {
    // Registrations are listed by category, so the first query finds the category of this id and
    // the loop below picks the one entry out of its list. The join brings the tournament id along,
    // which callers need for their announcement.
    auto row = v.q().query_one(
        "SELECT r.category_id, c.tournament_id FROM registrations r JOIN categories c ON c.id = r.category_id "
        "WHERE r.id = ?",
        {id});
    if (!row || !*row) return contract::fail("NOT_FOUND", "registration not found");
    auto regs = v.registrations((**row)[0].as_text());
    if (!regs) return contract::fail("NOT_FOUND", "registration not found");
    for (auto& g : *regs) {
      if (g.id == id) return std::pair{std::move(g), (**row)[1].as_text()};
    }
    return contract::fail("NOT_FOUND", "registration not found");
  });
}

// NOT_FOUND "match not found" when there is no such match.
Result<Match> matchView(Reads& v, std::string_view id) {
  // The result has two levels: the outer one fails when the read itself fails, the inner one is
  // empty when no match has this id. Only the second becomes NOT_FOUND; a read error keeps its own
  // cause.
  auto m = v.matchByID(id);
  if (!m) return std::unexpected(m.error());
  if (!*m) return contract::fail("NOT_FOUND", "match not found");
  return std::move(**m);
}

// For handlers that need nothing but the match. setResult uses the overload above instead, to read
// the match together with other data in one view.
Result<Match> matchView(const Server& api, std::string_view id) {
  return api.viewed([&](Reads& v) { return matchView(v, id); });
}

// The tournament of the match's category; empty when it cannot be read.
std::string tournamentOfMatch(store::Querier& q, const Match& m) {
  auto row = q.query_one("SELECT tournament_id FROM categories WHERE id = ?", {m.category_id});
  if (!row || !*row) return "";
  return (**row)[0].as_text();
}

std::string tournamentOfMatch(const Server& api, const Match& m) {
  auto s = api.snapshot();
  // The snapshot has to stay alive while its querier is in use, hence the named variable. Without
  // a snapshot the id is empty, as when the row cannot be read.
  return s ? tournamentOfMatch(s->q(), m) : "";
}

Result<> respondBracket(Server& api, Response& w, std::string_view categoryID, int status) {
  auto read = api.viewed([&](Reads& v) -> Result<std::pair<Bracket, std::optional<std::string>>> {
    auto b = v.bracket(categoryID);
    if (!b) return std::unexpected(b.error());
    auto c = v.category(categoryID);
    // Only the bracket is required. If the category cannot be read, the tournament id stays unset,
    // the announcement is skipped and the bracket is still answered.
    return std::pair{std::move(*b), c ? std::optional<std::string>(c->tournament_id) : std::nullopt};
  });
  if (!read) return std::unexpected(read.error());
  if (read->second) api.changed(*read->second, {"bracket"});
  writeJSON(w, status, read->first);
  return {};
}

}  // namespace

// ---- registrations ----

Result<> listRegistrations(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  auto regs = api.viewed([&](Reads& v) -> Result<std::vector<Registration>> {
    // Reading the category first makes an unknown id answer with the category's own error,
    // whatever the list read would give for it.
    if (auto c = v.category(id); !c) return std::unexpected(c.error());
    return v.registrations(id);
  });
  if (!regs) return std::unexpected(regs.error());
  writeJSON(w, 200, wire::RegistrationList{std::move(*regs)});
  return {};
}

Result<> enroll(Server& api, Response& w, const Request& r) {
  wire::EnrollBody b;
  if (auto e = readJSON(r, b); !e) return e;
  std::string id = r.param("id");
  if (auto e = api.Service().Enroll(id, b.user_ids, {b.confirm_late}); !e) return e;
  // Filled from inside the view below, and left unset when the category cannot be read; the
  // enrolment is then answered without an announcement.
  std::optional<std::string> tournament;
  auto regs = api.viewed([&](Reads& v) -> Result<std::vector<Registration>> {
    auto all = v.registrations(id);
    if (!all) return all;
    if (auto c = v.category(id)) tournament = c->tournament_id;
    return all;
  });
  if (!regs) return std::unexpected(regs.error());
  // The read returns the whole category, so the answer is cut down to the players of this request.
  // With u1 and u2 already enrolled and a request for u3, only u3 is sent back. A repeated id in
  // the request collapses in the set, and the order is that of the list read, not of the request.
  std::unordered_set<std::string> asked(b.user_ids.begin(), b.user_ids.end());
  std::vector<Registration> kept;
  for (auto& g : *regs) {
    if (asked.contains(g.player.id)) kept.push_back(std::move(g));
  }
  if (tournament) api.changed(*tournament, {"registrations"});
  writeJSON(w, 201, wire::RegistrationList{std::move(kept)});
  return {};
}

Result<> enrollPreview(Server& api, Response& w, const Request& r) {
  auto c = api.Service().EnrollPreview(r.param("id"));
  if (!c) return std::unexpected(c.error());
  writeJSON(w, 200, enrollCheckJSON(*c));
  return {};
}

Result<> reviewRegistration(Server& api, Response& w, const Request& r) {
  wire::ReviewBody b;
  if (auto e = readJSON(r, b); !e) return e;
  std::string id = r.param("id");
  if (auto e = api.Service().ReviewRegistration(id, b.status); !e) return e;
  // Looked up after the change, so the answer carries the registration as it now stands.
  auto v = registrationView(api, id);
  if (!v) return std::unexpected(v.error());
  api.changed(v->second, {"registrations"});
  writeJSON(w, 200, v->first);
  return {};
}

Result<> deleteRegistration(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  // Looked up before the removal, the reverse of reviewRegistration: the announcement needs the
  // tournament id, and afterwards there may be no registration left to find it by.
  auto v = registrationView(api, id);
  if (!v) return std::unexpected(v.error());
  if (auto e = api.Service().DeleteRegistration(id); !e) return e;
  api.changed(v->second, {"registrations"});
  noContent(w, 204);
  return {};
}

// ---- groups and standings ----

Result<> listGroups(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  auto gs = api.viewed([&](Reads& v) -> Result<std::vector<Group>> {
    if (auto c = v.category(id); !c) return std::unexpected(c.error());
    return v.groups(id);
  });
  if (!gs) return std::unexpected(gs.error());
  writeJSON(w, 200, wire::GroupList{std::move(*gs)});
  return {};
}

Result<> generateGroups(Server& api, Response& w, const Request& r) {
  wire::GroupsBody b;
  // The body is optional. Calling readJSON without one would put the request at its mercy, so a
  // bare POST skips it and runs with the defaults of GroupsBody.
  if (declaresBody(r)) {
    if (auto e = readJSON(r, b); !e) return e;
  }
  std::string id = r.param("id");
  // Serves two ends: an unknown category is refused before the service is called, and its
  // tournament id is at hand for the announcement once the groups exist.
  auto c = api.viewed([&](Reads& v) { return v.category(id); });
  if (!c) return std::unexpected(c.error());
  if (auto e = api.Service().GenerateGroups(id, b.force); !e) return e;
  auto gs = api.viewed([&](Reads& v) { return v.groups(id); });
  if (!gs) return std::unexpected(gs.error());
  api.changed(c->tournament_id, {"groups"});
  writeJSON(w, 201, wire::GroupList{std::move(*gs)});
  return {};
}

Result<> getStandings(Server& api, Response& w, const Request& r) {
  auto s = api.viewed([&](Reads& v) { return v.standings(r.param("id")); });
  if (!s) return std::unexpected(s.error());
  writeJSON(w, 200, *s);
  return {};
}

// ---- bracket and placement ----

Result<> getBracket(Server& api, Response& w, const Request& r) {
  auto b = api.viewed([&](Reads& v) { return v.bracket(r.param("id")); });
  if (!b) return std::unexpected(b.error());
  writeJSON(w, 200, *b);
  return {};
}

Result<> generateBracket(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  if (auto e = api.Service().GenerateBracket(id); !e) return e;
  return respondBracket(api, w, id, 201);
}

Result<> regenerateBracket(Server& api, Response& w, const Request& r) {
  if (auto e = confirmWord(r, "REGENERAR"); !e) return e;
  std::string id = r.param("id");
  // The category and its bracket must exist before a backup is taken; the
  // refusal is the one the service gives for the same case.
  auto row = api.viewed([&](store::Querier& q) {
    // The LEFT JOIN tells three cases apart in one read: no row means no such category, a row with
    // a null id means a category without a bracket, and a row with an id means there is one to
    // regenerate.
    return q.query_one("SELECT b.id FROM categories c LEFT JOIN brackets b ON b.category_id = c.id WHERE c.id = ?",
                       {id});
  });
  if (!row) return std::unexpected(row.error());
  if (!*row) return contract::fail("CATEGORY_NOT_FOUND", "category not found");
  // Comes before the bracket check, so a closed category without a bracket gets the refusal of
  // PlayOpen and not NO_BRACKET.
  if (auto e = api.Service().PlayOpen(flow::PlayScope::ofCategory(id)); !e) return e;
  if ((**row)[0].is_null()) return contract::fail("NO_BRACKET", "no bracket to regenerate; use generate-bracket instead");
  // The change is passed as a callback so that the backup and the regeneration run as one step; an
  // error from it ends the request before anything is announced.
  if (auto e = api.backups().backedUp("regenerar-llave", [&] { return api.Service().RegenerateBracket(id); }); !e) {
    return e;
  }
  return respondBracket(api, w, id, 200);
}

Result<> getPlacement(Server& api, Response& w, const Request& r) {
  auto p = api.viewed([&](Reads& v) { return v.placement(r.param("id")); });
  if (!p) return std::unexpected(p.error());
  writeJSON(w, 200, *p);
  return {};
}

// ---- matches ----

Result<> getMatch(Server& api, Response& w, const Request& r) {
  auto m = matchView(api, r.param("id"));
  if (!m) return std::unexpected(m.error());
  writeJSON(w, 200, *m);
  return {};
}

Result<> setResult(Server& api, Response& w, const Request& r) {
  wire::ResultBody b;
  if (auto e = readJSON(r, b); !e) return e;
  std::string id = r.param("id");
  flow::ResultInput in;
  in.Sets.reserve(b.sets.size());
  for (const auto& s : b.sets) in.Sets.push_back({s.p1, s.p2});
  in.Played = b.played;
  in.BasedOn = b.based_on;
  if (auto e = api.Service().SetResult(id, in); !e) return e;
  // The answer: the match as written, by its id, and the matches it sent its
  // players to, read together with the tournament's status for the stream.
  std::string tournament;
  // Starts as an error and is replaced only when the event stream has listeners, which spares the
  // status read when nobody would receive it.
  Result<SyncStatus> status = contract::fail(Error::plain("nadie escucha"));
  auto answer = api.viewed([&](Reads& v) -> Result<wire::ResultAnswer> {
    auto m = matchView(v, id);
    if (!m) return std::unexpected(m.error());
    std::vector<Match> affected;
    // Only a decided bracket match sends players onward. A group match, or a bracket match left
    // without a winner, answers with an empty list.
    if (m->stage == wire::Stage::bracket && m->winner_id) {
      auto next = v.nextMatches(*m);
      if (!next) return std::unexpected(next.error());
      affected = std::move(*next);
    }
    // Has to run before the return below, which moves the match out; the same holds for
    // nextMatches above.
    tournament = tournamentOfMatch(v.q(), *m);
    if (api.events().size() > 0) status = v.syncStatus(tournament);
    return wire::ResultAnswer{std::move(affected), std::move(*m)};
  });
  if (!answer) return std::unexpected(answer.error());
  // Hands over the status read in the view above, so the event and the answer describe the same
  // state and no second read is made.
  api.announce(tournament, {"matches"}, [&] { return status; });
  writeJSON(w, 200, *answer);
  return {};
}

Result<> scheduleMatch(Server& api, Response& w, const Request& r) {
  // Parsed by hand because decodePartial needs the raw object. The checks run in a fixed order:
  // syntax, being an object, unknown keys, then mistyped fields. All of them precede the service
  // call, so a refused body changes nothing.
  Json body;
  if (auto e = detail::parseOne(r.body, body)) return std::unexpected(badBody(*e));
  if (!body.is_object()) return std::unexpected(badBody(detail::kindError("", "un objeto")));
  wire::MatchSchedule b;
  auto read = wire::decodePartial(body, b);
  if (!read.unknown.empty()) return std::unexpected(badBody(detail::unknownKey("", read.unknown.front())));
  if (auto e = scheduleTypes(read); !e) return e;
  std::string id = r.param("id");
  if (auto e = api.Service().ScheduleMatch({id, b.scheduled_at, b.table_no}); !e) return e;
  auto m = matchView(api, id);
  if (!m) return std::unexpected(m.error());
  api.changed(tournamentOfMatch(api, *m), {"matches"});
  writeJSON(w, 200, *m);
  return {};
}

Result<> swap(Server& api, Response& w, const Request& r) {
  std::string id = r.param("id");
  if (auto e = api.Service().SwapPlayers(id); !e) return e;
  auto m = matchView(api, id);
  if (!m) return std::unexpected(m.error());
  api.changed(tournamentOfMatch(api, *m), {"matches"});
  writeJSON(w, 200, *m);
  return {};
}

Result<> scheduleRound(Server& api, Response& w, const Request& r) {
  roundBody b;
  if (auto e = readJSON(r, b); !e) return e;
  // Sized up front so that items[i] is always decoded from b.items[i]. A null entry keeps its
  // default item and still counts in the list the service receives.
  std::vector<wire::ScheduleItem> items(b.items.size());
  for (size_t i = 0; i < b.items.size(); ++i) {
    const Json& o = b.items[i];
    if (o.is_null()) continue;  // an item that sets nothing
    if (!o.is_object()) {
      // The index counts from zero: a number as the third entry is reported under "items[2]".
      return std::unexpected(badBody(detail::kindError(fmt::format("items[{}]", i), "un objeto")));
    }
    auto read = wire::decodePartial(o, items[i]);
    if (!read.unknown.empty()) return contract::fail("INVALID_BODY", "campo desconocido: " + read.unknown.front());
    if (auto e = scheduleTypes(read); !e) return e;
  }
  // Reached only once every item has decoded; one bad entry refuses the whole round before the
  // service sees any of it.
  if (auto e = api.Service().ScheduleRound(items); !e) return e;
  // The call to front() below needs at least one item, so an empty list ends here even when the
  // service returned no error.
  if (items.empty()) return contract::fail("INVALID_INPUT", "se programan entre 1 y 128 partidos por vez");
  // One announcement covers the whole round, with the tournament taken from the first item alone.
  // If that match cannot be read, the round stays scheduled and only the announcement is dropped.
  if (auto m = matchView(api, items.front().match_id)) api.changed(tournamentOfMatch(api, *m), {"matches"});
  noContent(w, 204);
  return {};
}

// ---- sync ----

Result<> getSyncStatus(Server& api, Response& w, const Request& r) {
  auto s = api.publication(r.query("tournament_id"));
  if (!s) return std::unexpected(s.error());
  writeJSON(w, 200, *s);
  return {};
}

Result<> syncNow(Server& api, Response& w, const Request&) {
  // Never waits: the worker's kick queue has one place.
  api.kickSync();
  // 202 says the sync was asked for, not that it ran; the answer carries nothing about its
  // outcome.
  noContent(w, 202);
  return {};
}

}  // namespace quelvas::server
