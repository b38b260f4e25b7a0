// Conflicts filed by the sync worker: listed labelled for people, decided by
// the organiser; and the notices of each sync pass.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/server/handlers.hpp"
#include "core/server/log.hpp"
#include "core/server/server.hpp"
#include "core/wire/conflict_fields.hpp"

namespace quelvas::server {

namespace {

using store::Value;

const std::map<std::string, std::string, std::less<>>& tableLabels() {
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"tournaments", "Datos del torneo"},
      {"categories", "Categoría"},
      {"registrations", "Inscripción"},
      {"groups", "Grupo"},
      {"group_members", "Integrante de grupo"},
      {"group_matches", "Partido de grupo"},
      {"brackets", "Llave"},
      {"bracket_matches", "Partido de llave"},
      // A player or a club deleted on the web is titled as what it is.
      {"users", "Jugador"},
      {"clubs", "Club"},
  };
  return labels;
}

std::pair<wire::ConflictOrigin, std::string> originOf(std::string_view stored) {
  if (stored.starts_with("table:")) return {wire::ConflictOrigin::table, "Árbitro con la app de mesa"};
  if (stored == "public") return {wire::ConflictOrigin::publicPage, "Inscripción desde la página"};
  return {wire::ConflictOrigin::web, "Panel web"};
}

// A non-empty text member of a row object, else "".
std::string textOf(const Json& row, const char* key) {
  if (!row.is_object()) return {};
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "—" for an empty id, "?" for a user that cannot be read.
std::string playerName(store::Querier& q, const std::string& id) {
  if (id.empty()) return "—";
  auto row = q.query_one("SELECT name FROM users WHERE id = ?", {Value(id)});
  if (!row || !*row) return "?";
  return (**row)[0].as_text();
}

std::string itemLabel(store::Querier& q, const std::string& table, const Json& row) {
  std::string base;
  if (auto it = tableLabels().find(table); it != tableLabels().end()) base = it->second;
  if (auto name = textOf(row, "name"); !name.empty()) return base + " · " + name;
  std::string p1 = textOf(row, "p1_id"), p2 = textOf(row, "p2_id");
  if (!p1.empty() || !p2.empty()) return base + " · " + playerName(q, p1) + " vs " + playerName(q, p2);
  if (row.is_object() && row.contains("user_id") && row["user_id"].is_string()) {
    return base + " · " + playerName(q, row["user_id"].get<std::string>());
  }
  return base;
}

// The text of the first column of the one row `sql` gives for `id`, if any.
std::optional<std::string> textFor(store::Querier& q, const char* sql, const std::string& id) {
  auto row = q.query_one(sql, {Value(id)});
  if (!row || !*row || (**row)[0].is_null()) return std::nullopt;
  return (**row)[0].as_text();
}

// What an id a conflict's row links to names here: a player, a category, a
// group or bracket with its category, a match with its players, a
// tournament, a club. One not here is looked for among the web's rows of the
// same conflict (a row the web made alongside), else said as not here.
std::string nameOf(store::Querier& q, const std::string& id, const std::vector<contract::Change>& changes) {
  for (const char* sql : {"SELECT name FROM users WHERE id = ?", "SELECT name FROM categories WHERE id = ?",
                          "SELECT g.name || ' · ' || c.name FROM groups g JOIN categories c ON c.id = g.category_id "
                          "WHERE g.id = ?",
                          "SELECT 'Llave · ' || c.name FROM brackets b JOIN categories c ON c.id = b.category_id "
                          "WHERE b.id = ?",
                          "SELECT name FROM tournaments WHERE id = ?", "SELECT name FROM clubs WHERE id = ?"}) {
    if (auto name = textFor(q, sql, id)) return *name;
  }
  for (const char* table : {"group_matches", "bracket_matches"}) {
    auto row = flow::readRow(q, table, {{"id", id}});
    if (row && *row) return itemLabel(q, table, Json(**row));
  }
  for (const auto& ch : changes) {
    if (!ch.row || !ch.row->is_object()) continue;
    const auto& r = *ch.row;
    if (r.value("id", nlohmann::json()) != id) continue;
    std::string label = itemLabel(q, ch.table, Json(r));
    return (label.empty() ? id : label) + " (solo en la web)";
  }
  return "(no está en este equipo)";
}

// A group's name here, else among the web's rows of the same conflict.
std::optional<std::string> groupName(store::Querier& q, const std::string& id,
                                     const std::vector<contract::Change>& changes) {
  if (auto name = textFor(q, "SELECT name FROM groups WHERE id = ?", id)) return name;
  for (const auto& ch : changes) {
    if (ch.table != "groups" || !ch.row || !ch.row->is_object()) continue;
    if ((*ch.row).value("id", nlohmann::json()) == id && (*ch.row)["name"].is_string()) {
      return (*ch.row)["name"].get<std::string>();
    }
  }
  return std::nullopt;
}

// Every id among the listed links of an item's rows, with what it names;
// every place of a bracket match, with the words the bracket tab uses.
Json namesOf(store::Querier& q, const ConflictItem& item, const std::vector<contract::Change>& changes) {
  Json names = Json::object();
  for (const Json* row : {&item.local, &item.server, &item.current}) {
    if (!row->is_object()) continue;
    for (const auto& [source, ref] :
         {std::pair{"p1_source", "p1_source_ref"}, std::pair{"p2_source", "p2_source_ref"}}) {
      auto s = row->find(source);
      if (s == row->end() || !s->is_string()) continue;
      auto kind = wire::enumOf<wire::SlotSource>(s->get<std::string>());
      if (!kind) continue;
      const Json r = row->value(ref, Json());
      const std::string key = wire::placeKey(*s, r);
      if (names.contains(key)) continue;
      wire::ref sourceRef = r.is_string() ? wire::ref(r.get<std::string>()) : wire::ref();
      names[key] = sourceLabel(*kind, sourceRef, [&](const std::string& id) { return groupName(q, id, changes); });
    }
  }
  for (const auto& column : wire::acceptedColumns(item.table, item.local, item.server, item.current).columns) {
    if (!wire::referenceColumn(column)) continue;
    for (const Json* row : {&item.local, &item.server, &item.current}) {
      if (!row->is_object()) continue;
      auto v = row->find(column);
      if (v == row->end() || !v->is_string() || v->get_ref<const std::string&>().empty()) continue;
      const auto& id = v->get_ref<const std::string&>();
      if (!names.contains(id)) names[id] = nameOf(q, id, changes);
    }
  }
  return names;
}

struct loadedConflict {
  Conflict record;
  std::vector<contract::Change> changes;
  std::vector<flow::LocalRow> local;
};

// Open or decided; CONFLICT_NOT_FOUND "ese conflicto no existe".
Result<loadedConflict> loadConflict(store::Querier& q, std::string_view id) {
  auto row = q.query_one(
      "SELECT id, tournament_id, origin, kind, changes, local_rows, detected_at, decision FROM conflicts WHERE id = ?",
      {Value(id)});
  if (!row || !*row) return contract::fail("CONFLICT_NOT_FOUND", "ese conflicto no existe");
  const store::Row& r = **row;
  loadedConflict out;
  Conflict& c = out.record;
  c.id = r[0].as_text();
  c.tournament_id = r[1].as_text();
  std::tie(c.origin, c.origin_label) = originOf(r[2].as_text());
  c.kind = r[3].opt_text();
  c.detected_at = r[6].as_text();
  if (!r[7].is_null()) c.decision = stored<wire::Decision>(r[7].as_text());

  // Stored text that does not decode is an internal failure, not the
  // organiser's: keep its text, drop its code.
  auto changes = contract::changesFromJSON(r[4].as_text());
  if (!changes) return contract::fail(Error::plain("conflicto " + c.id + ": " + changes.error().text()));
  auto local = flow::localRowsFromJSON(r[5].as_text());
  if (!local) return contract::fail(Error::plain("conflicto " + c.id + ": " + local.error().text()));
  out.changes = std::move(*changes);
  out.local = std::move(*local);

  std::vector<nlohmann::json> currents;  // each change's row here now, for the stamp
  for (size_t i = 0; i < out.changes.size(); ++i) {
    const auto& ch = out.changes[i];
    ConflictItem item;
    item.table = ch.table;
    item.server = ch.action == "upsert" && ch.row ? Json(*ch.row) : Json(nullptr);
    item.local = i < out.local.size() && out.local[i].row.is_object() ? Json(out.local[i].row) : Json(nullptr);
    // The row as it stands here now: the sheet shows its values, and an
    // accepted change keeps them where the web's row was not different.
    auto now = flow::currentRow(q, ch);
    if (!now) return std::unexpected(now.error());
    item.current = now->is_object() ? Json(*now) : Json(nullptr);
    currents.push_back(std::move(*now));
    item.label = itemLabel(q, item.table, item.server.is_null() ? item.local : item.server);
    item.names = namesOf(q, item, out.changes);
    c.items.push_back(std::move(item));
  }
  c.stamp = flow::conflictStamp(currents);
  return out;
}

Result<loadedConflict> loadConflict(const Server& api, std::string_view id) {
  return api.viewed([&](store::Querier& q) { return loadConflict(q, id); });
}

// What "Aceptar" would do now, tried and rolled back: why it would be
// refused, and what each deletion takes with it. A failure the core cannot
// word is logged and said as its own.
void previewAccept(Server& api, loadedConflict& c) {
  auto preview = api.Service().PreviewAccept(c.record.id, c.changes, c.local);
  if (!preview) {
    // The storage's own trouble (a full disk, say) in its words; anything
    // else as the API says an internal failure.
    const Error said = api.backups().faults().answer(preview.error());
    if (const Error* coded = said.coded()) {
      c.record.accept_refusal = wire::ConflictRefusal{coded->code(), coded->msg()};
      return;
    }
    logLine("probar la aceptación del conflicto " + c.record.id + ": " + preview.error().text());
    c.record.accept_refusal = wire::ConflictRefusal{"INTERNAL", "error interno del núcleo"};
    return;
  }
  if (preview->refusal) {
    c.record.accept_refusal = wire::ConflictRefusal{preview->refusal->code(), preview->refusal->msg()};
  }
  for (size_t i = 0; i < c.record.items.size() && i < preview->cascades.size(); ++i) {
    c.record.items[i].cascade = preview->cascades[i];
  }
}

}  // namespace

Result<> listConflicts(Server& api, Response& w, const Request& r) {
  std::string tournament = r.query("tournament_id");
  if (!contract::isLowerUUID(tournament)) return contract::fail("INVALID_INPUT", "falta tournament_id");
  auto open = api.viewed([&](store::Querier& q) -> Result<std::vector<loadedConflict>> {
    auto ids = queryStrings(q, "SELECT id FROM conflicts WHERE tournament_id = ? AND resolved_at IS NULL ORDER BY server_seq",
                            std::vector<Value>{Value(tournament)});
    if (!ids) return std::unexpected(ids.error());
    std::vector<loadedConflict> list;
    for (const auto& id : *ids) {
      auto c = loadConflict(q, id);
      if (!c) return std::unexpected(c.error());
      list.push_back(std::move(*c));
    }
    return list;
  });
  if (!open) return std::unexpected(open.error());
  wire::ConflictList body;
  for (auto& c : *open) {
    previewAccept(api, c);
    body.conflicts.push_back(std::move(c.record));
  }
  writeJSON(w, 200, body);
  return {};
}

Result<> resolveConflict(Server& api, Response& w, const Request& r) {
  wire::DecisionBody body;
  if (auto e = readJSON(r, body); !e) return e;
  auto c = loadConflict(api, r.param("id"));
  if (!c) return std::unexpected(c.error());
  const std::string& tournament = c->record.tournament_id;
  std::optional<std::string_view> basedOn;
  if (body.based_on) basedOn = *body.based_on;
  if (auto e = api.Service().ResolveConflict(tournament, c->record.id, body.decision, c->changes, c->local, basedOn);
      !e) {
    // Decided meanwhile (an earlier decision whose answer the organiser
    // never saw, say): the refusal says which decision stands.
    if (e.error().is("CONFLICT_NOT_FOUND")) {
      auto now = loadConflict(api, c->record.id);
      if (now && now->record.decision == wire::Decision::accepted) {
        return contract::fail("CONFLICT_NOT_FOUND", "ese cambio ya se aceptó (queda como vino de la web)");
      }
      if (now && now->record.decision == wire::Decision::discarded) {
        return contract::fail("CONFLICT_NOT_FOUND", "ese cambio ya se descartó (queda como está en este equipo)");
      }
    }
    return e;
  }
  auto again = loadConflict(api, c->record.id);
  // Answered as an internal failure whatever its code.
  if (!again) return contract::fail(Error::plain("releer el conflicto: " + again.error().text()));
  api.changed(tournament, {"conflicts"});
  writeJSON(w, 200, again->record);
  return {};
}

// ---- the sync worker ----

void Server::SetSyncer(Syncer& syncer) {
  kick_ = [&syncer] { syncer.Kick(); };
  syncer.SetNotify([this](const std::string& tournamentID, const std::vector<std::string>& applied) {
    publishSync(tournamentID, applied);
  });
  syncer.SetPassHook([this](const Result<>& pass) { noteStorage(pass); });
}

void Server::overlayStorage(SyncStatus& status) const {
  std::lock_guard lk(storageMu_);
  if (!storageFault_) return;
  status.state = wire::SyncState::error;
  status.offline_since.reset();
  status.last_error = storageFault_;
}

void Server::noteStorage(const Result<>& outcome) {
  std::optional<wire::SyncError> now;
  if (!outcome) {
    const Error* c = outcome.error().coded();
    if (!c || (c->code() != store::kDiskFull && c->code() != store::kDiskError)) return;  // not the disk's
    if (backupFailed(outcome.error())) return;  // the copy's folder, not the database's
    now = wire::SyncError{c->code(), c->msg()};
  }
  {
    std::lock_guard lk(storageMu_);
    if (storageFault_ == now) return;
    storageFault_ = std::move(now);
  }
  publishSync("");
}

Result<SyncStatus> Server::publication(std::string_view tournamentID) const {
  auto st = viewed([&](Reads& v) { return v.syncStatus(tournamentID); });
  if (st) {
    overlayStorage(*st);
    return st;
  }
  // A read of the status fails with a code only for the database's own
  // troubles (damaged, held by another program, its disk failing): nothing
  // can be published then, and that is the status, not whatever was shown
  // before.
  Error said = faults_.answer(st.error());
  const Error* c = said.coded();
  if (!c) return st;
  SyncStatus failed;
  failed.state = wire::SyncState::error;
  failed.last_error = wire::SyncError{c->code(), c->msg()};
  return failed;
}

namespace {

std::vector<std::string> syncWords(const std::vector<std::string>& applied, bool openConflicts) {
  // Each synced table says the kind of data it holds; listed in the order
  // of the words in the API's reference, each word said once.
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
      {"tournaments", "tournament"},   {"categories", "categories"}, {"users", "players"},
      {"clubs", "players"},            {"registrations", "registrations"}, {"groups", "groups"},
      {"group_members", "groups"},     {"brackets", "bracket"},      {"group_matches", "matches"},
      {"bracket_matches", "matches"},
  };
  std::vector<std::string> words;
  for (const auto& [table, word] : kinds) {
    if (std::ranges::find(applied, table) == applied.end()) continue;
    if (words.empty() || words.back() != word) words.emplace_back(word);
  }
  if (openConflicts) words.emplace_back("conflicts");
  return words;
}

}  // namespace

void Server::publishSync(const std::string& tournamentID, const std::vector<std::string>& applied) {
  if (auto st = publication(tournamentID)) events_.publish(wire::kSyncStatus, toJson(*st));
  auto open = viewed([&](store::Querier& q) {
    return q.query_one("SELECT COUNT(*) FROM conflicts WHERE tournament_id = ? AND resolved_at IS NULL",
                       {Value(tournamentID)});
  });
  // A screen showing rows a pass changed reads them again, whoever changed
  // them (another table's computer, the public page).
  auto words = syncWords(applied, open && *open && (**open)[0].as_int() > 0);
  if (!words.empty()) {
    events_.publish(wire::kTournamentChanged, toJson(wire::TournamentChanged{tournamentID, std::move(words)}));
  }
}

}  // namespace quelvas::server
