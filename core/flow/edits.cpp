// Edits, closing, reordering, deleting, registration review and scheduling.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_set>

#include "core/flow/fields.hpp"
#include "core/flow/play.hpp"
#include "core/flow/tournaments.hpp"

namespace quelvas::flow {

namespace {

using contract::fail;
using store::Value;

// Puts one set field into the change set: its value, or null when cleared.
template <class T>
void putSet(json& set, const char* column, const Opt<T>& f) {
  // A field the patch leaves out adds no key. The set then holds only what will be written, and
  // set.empty() is enough to tell an empty patch.
  if (!f.Set) return;
  set[column] = f.Val ? json(*f.Val) : json(nullptr);
}

// What keeps a setting of play from changing: the category's groups, its
// bracket, or the sheets stored under its best-of (checkBestOf).
enum PlayLock : unsigned { byGroups = 1, byBracket = 2, bySheets = 4 };

// The settings that shape play, each with what locks it, in the order their
// refusals are checked. Their stored values are read in this order too
// (playSettingsOf).
struct PlaySetting {
  // Used both as the key looked up in the change set and as text in the SELECT of playSettingsOf,
  // so it has to be the exact column name.
  std::string_view column;
  // PlayLock bits joined with |. For format that is 1 | 2 = 3, so either the groups or the bracket
  // is enough to lock it.
  unsigned locks;
};
// Entry i is also column i of the row that playSettingsOf returns. With these seven entries the
// settings take positions 0 to 6, and the two flags below land on 7 and 8. A setting added here
// moves the SELECT and both positions along with it.
constexpr PlaySetting kPlaySettings[] = {
    {"format", byGroups | byBracket},
    {"group_size", byGroups},
    {"qualifiers_per_group", byGroups},
    {"best_of_groups", bySheets},
    {"best_of_bracket", bySheets},
    {"bracket_size", byBracket},
    {"third_place", byBracket},
};
// The columns of playSettingsOf's row after the settings' own.
constexpr size_t kHasGroups = std::size(kPlaySettings), kHasBracket = kHasGroups + 1;

// Whether a patch's value is the stored one (a flag is stored as 0 or 1).
bool sameValue(const json& sent, const Value& stored) {
  // A cleared setting equals only a stored NULL. The branches after this one look at the stored
  // type before reading the value, so a mismatch of types counts as a change.
  if (sent.is_null()) return stored.is_null();
  if (sent.is_boolean()) return stored.is_int() && stored.as_int() == (sent.get<bool>() ? 1 : 0);
  if (sent.is_number_integer()) return stored.is_int() && stored.as_int() == sent.get<int64_t>();
  if (sent.is_string()) return stored.is_text() && stored.as_text() == sent.get<std::string>();
  // Other JSON kinds, such as a fraction, count as changed, so the locks are checked instead of
  // passed over.
  return false;
}

// Touches the first byte only, and only from a to z. A name that opens with a multi-byte UTF-8
// letter comes back as it was, with its bytes whole.
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

}  // namespace

// The array is built on the first call and kept in a static, so the returned span stays valid. Its
// views point at the literals in kPlaySettings, which last as long as the program.
std::span<const std::string_view> playSettingColumns() {
  static const auto columns = [] {
    std::array<std::string_view, std::size(kPlaySettings)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kPlaySettings[i].column;
    return out;
  }();
  return columns;
}

// Joins the settings of one row with the two draw flags of another, so settings from one moment
// can be judged against the draw of another. Both rows need the layout of playSettingsOf, because
// the flags are taken by position.
store::Row withDrawOf(const store::Row& settings, const store::Row& drawn) {
  std::vector<Value> values = settings.values();
  values[kHasGroups] = drawn[kHasGroups];
  values[kHasBracket] = drawn[kHasBracket];
  return store::Row(nullptr, std::move(values));
}

// Refuses a best-of that a stored sheet of its stage does not fit, naming the
// first such match: a draft must keep the set rule under it (the rule every
// sheet is saved by), and a played match must still be complete under it (a
// player with exactly the sets needed, the last set the deciding one), or its
// next save would take its result back. Both a lowered and a raised best-of
// are judged so.
Result<> checkBestOf(store::Querier& tx, std::string_view categoryID, std::string_view column, int64_t bestOf) {
  // Any other column is treated as the bracket's. checkPlaySettings calls this only for settings
  // locked bySheets, which are the two best-of columns.
  const bool groups = column == "best_of_groups";
  // Both queries return seven columns in the same places, so one loop reads either. Column 2 is a
  // constant 0 for groups, and column 0 is the group's name or the bracket's highest round apart
  // from 999. The LEFT JOINs keep matches that still lack a player. The order decides which misfit
  // gets named, with round 999 last.
  const std::string sql =
      groups ? "SELECT g.name, m.round, 0, m.sets, m.played_at, u1.name, u2.name FROM group_matches m "
               "JOIN groups g ON g.id = m.group_id LEFT JOIN users u1 ON u1.id = m.p1_id "
               "LEFT JOIN users u2 ON u2.id = m.p2_id WHERE g.category_id = ?1 AND json_array_length(m.sets) > 0 "
               "ORDER BY g.name COLLATE group_order, m.round, m.id"
             : "SELECT (SELECT COALESCE(MAX(x.round), 0) FROM bracket_matches x WHERE x.bracket_id = m.bracket_id "
               "AND x.round <> 999), m.round, m.position, m.sets, m.played_at, u1.name, u2.name "
               "FROM bracket_matches m JOIN brackets b ON b.id = m.bracket_id "
               "LEFT JOIN users u1 ON u1.id = m.p1_id LEFT JOIN users u2 ON u2.id = m.p2_id "
               "WHERE b.category_id = ?1 AND json_array_length(m.sets) > 0 ORDER BY m.round = 999, m.round, m.position";
  auto rows = tx.query(sql, {Value(categoryID)});
  if (!rows) return std::unexpected(rows.error());
  const int64_t needed = setsToWin(bestOf);
  for (const auto& r : *rows) {
    std::vector<SetScore> sets;
    try {
      sets = json::parse(r[3].as_text()).get<std::vector<SetScore>>();
    } catch (const json::exception&) {
      continue;  // a sheet that does not read is no result to keep
    }
    const bool played = !r[4].is_null();
    auto [w1, w2] = setsTotals(sets);
    const bool fits = ValidateSetsSheet(sets, bestOf).empty();
    // An empty answer from ValidateSetsSheet means the sheet fits, and that is enough for a draft.
    // A played match must also have its higher total equal to `needed`: if that is 3, a 3–1
    // passes, but a match that ended 2–0 is refused even where its sheet fits.
    if (fits && (!played || std::max(w1, w2) == needed)) continue;
    // Column 0 is text in one query and a number in the other, so each branch reads it in its own
    // way. The bracket's match name is capitalised because it opens the sentence.
    const std::string label = groups ? fmt::format("{} · Ronda {}", r[0].as_text(), r[1].as_int())
                                     : capitalised(bracketMatchName(r[1].as_int(), r[2].as_int(), r[0].as_int()));
    // A sheet that fits gets this far only as a played match with the wrong total, so the reason
    // given is the number of sets that wins. Otherwise the sheet itself is the reason.
    const std::string why = fits ? fmt::format("al mejor de {} se gana con {}", bestOf, needed)
                                 : fmt::format("no cabe al mejor de {}", bestOf);
    return fail("SETTING_LOCKED",
                fmt::format("{} ({} – {}) {} {}–{} en sets: {}. Corrige o borra ese resultado antes de cambiar {}.",
                            label, r[5].opt_text().value_or("Por definir"), r[6].opt_text().value_or("Por definir"),
                            played ? "terminó" : "va", w1, w2, why, fieldName("categories", column)));
  }
  return {};
}

// The settings of play as stored, in kPlaySettings' order, then whether the
// category has groups and a bracket (kHasGroups, kHasBracket).
Result<std::optional<store::Row>> playSettingsOf(store::Querier& tx, std::string_view categoryID) {
  // Built once from kPlaySettings, which keeps the row's columns and the table in step. The one
  // bound value serves all three uses of ?1.
  static const std::string sql = [] {
    std::string columns;
    for (const auto& s : kPlaySettings) columns += fmt::format("{}, ", s.column);
    return fmt::format(
        "SELECT {}EXISTS (SELECT 1 FROM groups WHERE category_id = ?1), "
        "EXISTS (SELECT 1 FROM brackets WHERE category_id = ?1) FROM categories WHERE id = ?1",
        columns);
  }();
  // An unknown category gives an empty optional and not an error.
  return tx.query_one(sql, {Value(categoryID)});
}

// A category edit that changes how the category is played (`row`: as it was
// stored before the edit): refused while its play is frozen (closed, or its
// tournament finished or archived: the freeze's own refusal), and, while it
// is open, when it would contradict what is drawn or played. A setting sent
// with its stored value changes nothing and is taken as it stands, so an
// editor may send the whole form.
Result<> checkPlaySettings(Tx& tx, std::string_view categoryID, const json& set, const store::Row& row) {
  std::vector<const PlaySetting*> changed;
  for (size_t i = 0; i < std::size(kPlaySettings); ++i) {
    auto it = set.find(std::string(kPlaySettings[i].column));
    // row[i] is the stored value of setting i, because the query lists its columns in the table's
    // order.
    if (it != set.end() && !sameValue(*it, row[i])) changed.push_back(&kPlaySettings[i]);
  }
  // Leaves before the freeze is looked at, so an edit of the name or the fee alone is not held up
  // here when the category is closed.
  if (changed.empty()) return {};
  if (auto r = checkPlayOpen(tx, PlayScope::ofCategory(categoryID)); !r) return r;

  const bool hasGroups = row[kHasGroups].as_int() != 0, hasBracket = row[kHasBracket].as_int() != 0;
  // The draw to be deleted first. Once there are groups the text names them together with the
  // bracket; without groups only the bracket is named.
  const char* draw = hasGroups ? "los grupos y la llave" : "la llave";
  for (const PlaySetting* setting : changed) {
    const std::string_view column = setting->column;
    const std::string_view name = fieldName("categories", column);
    // Tested before the bracket, so format, which carries both locks, is refused for its groups
    // when both are drawn.
    if ((setting->locks & byGroups) && hasGroups) {
      return fail("SETTING_LOCKED",
                  fmt::format("La categoría ya tiene grupos: para cambiar {}, borra primero {}.", name, draw));
    }
    if ((setting->locks & byBracket) && hasBracket) {
      return fail("SETTING_LOCKED",
                  fmt::format("La categoría ya tiene llave: para cambiar {}, borra primero {}.", name, draw));
    }
    if (setting->locks & bySheets) {
      const json& v = set.at(std::string(column));
      if (!v.is_number_integer()) continue;  // the schema refuses it
      if (auto r = checkBestOf(tx, categoryID, column, v.get<int64_t>()); !r) return r;
    }
  }
  return {};
}

// Turns an instant with a zone into the one UTC form that is stored: 2024-03-09T18:30:05-03:00
// becomes 2024-03-09T21:30:05Z. UpdateCategory depends on that single form when it compares two
// instants as text.
Result<std::string> normInstant(std::string_view s) {
  auto bad = [&] {
    return fail("INVALID_INPUT", fmt::format("{} no es una fecha y hora con zona (RFC 3339)", contract::quote(s)));
  };
  auto parsed = contract::parseInstant(s);
  if (!parsed) return bad();
  using namespace std::chrono;
  auto t = parsed->utc;
  // The stored form has a four-digit year.
  auto utcYear = static_cast<int>(year_month_day{floor<days>(t)}.year());
  // The year is judged after the shift to UTC, since the offset can carry it over the edge:
  // 9999-12-31T23:00:00-03:00 is written with the year 9999 but falls in 10000.
  if (utcYear < 0 || utcYear > 9999) return bad();
  return formatInstant(time_point_cast<system_clock::duration>(t));
}

// ---- tournament ----

Result<> Service::UpdateTournament(std::string_view tournamentID, const wire::TournamentPatch& p) {
  // Leaving the name out is fine, but clearing it or sending blanks is not. This is judged ahead
  // of the fields in the table below.
  if (p.name.Set && (!p.name.Val || blankName(*p.name.Val))) {
    return fail("INVALID_INPUT", "el torneo necesita nombre");
  }
  // What a text needs beyond checkTournamentText. Date and Time must have the right form, and
  // Instant is also rewritten by normInstant.
  enum class Form { None, Date, Time, Instant };
  // One entry per text column, pointing into the patch, so a single loop can handle them. `p`
  // outlives the table, which keeps the pointers valid.
  struct Field {
    const char* column;
    const Opt<std::string>* opt;
    Form form;
  };
  // The order here is the order of refusals. When several fields are bad, the first one listed is
  // reported, whatever order the caller filled them in.
  const Field fields[] = {
      {"name", &p.name, Form::None},
      {"description", &p.description, Form::None},
      {"date", &p.date, Form::Date},
      {"end_date", &p.end_date, Form::Date},
      {"start_time", &p.start_time, Form::Time},
      {"status", &p.status, Form::None},
      {"venue_name", &p.venue_name, Form::None},
      {"address", &p.address, Form::None},
      {"city", &p.city, Form::None},
      {"maps_url", &p.maps_url, Form::None},
      {"registration_opens_at", &p.registration_opens_at, Form::Instant},
      {"registration_closes_at", &p.registration_closes_at, Form::Instant},
      {"contact_email", &p.contact_email, Form::None},
      {"contact_phone", &p.contact_phone, Form::None},
      {"rules_md", &p.rules_md, Form::None},
  };
  json set = json::object();
  for (const auto& f : fields) {
    if (!f.opt->Set) continue;
    // A cleared field has no text to check, so it goes in as null at once.
    if (!f.opt->Val) {
      set[f.column] = nullptr;
      continue;
    }
    const std::string& v = *f.opt->Val;
    if (auto r = checkTournamentText(f.column, v); !r) return r;
    // None and Instant pass this test. An instant is judged by normInstant further down, which has
    // its own message.
    bool formOK = f.form == Form::Date ? isDateForm(v) : f.form == Form::Time ? isTimeForm(v) : true;
    if (!formOK) {
      return fail("INVALID_INPUT", fmt::format("{} tiene un formato inválido: {}", fieldName("tournaments", f.column),
                                               contract::quote(v)));
    }
    if (f.form == Form::Instant) {
      auto n = normInstant(v);
      if (!n) return std::unexpected(n.error());
      set[f.column] = *n;
    } else {
      // Stored exactly as sent. Unlike a category's name, a tournament's name keeps its outer
      // blanks.
      set[f.column] = v;
    }
  }
  if (p.entry_fee_clp.Set) {
    // Both ends of the range are accepted, and a cleared fee passes and is written as null. This
    // comes after the text fields, so their refusals win over the fee's.
    if (p.entry_fee_clp.Val && (*p.entry_fee_clp.Val < 0 || *p.entry_fee_clp.Val > 10'000'000)) {
      return fail("INVALID_INPUT", fmt::format("{} va de 0 a 10.000.000", fieldName("tournaments", "entry_fee_clp")));
    }
    putSet(set, "entry_fee_clp", p.entry_fee_clp);
  }
  // Judged before mutate is called, so an empty patch is refused as such even for an unknown
  // tournament.
  if (set.empty()) return fail("EMPTY_PATCH", "nothing to update");

  // fieldsOf(set) makes the arguments of the recorded operation from the normalised values, so the
  // record holds instants in UTC and not as they were sent.
  return mutate(tournamentID, "tournament.update", fieldsOf(set), [&](Tx& tx) -> Result<> {
    if (auto r = requireRow(tx, "tournaments", tournamentID, Error("TOURNAMENT_NOT_FOUND", "tournament not found")); !r) {
      return r;
    }
    // Rules that tie two columns together, such as an end date that may not precede the date, are
    // judged here against the row as it would stand, because one of the two values may be the
    // stored one.
    if (auto r = tx.update("tournaments", json{{"id", tournamentID}}, set); !r) return fail(constraintErr(r.error()));
    return {};
  });
}

// Clears the draw of each category but keeps the categories themselves. An unknown tournament has
// no categories, so the loop does nothing and the call succeeds.
Result<> Service::ResetTournament(std::string_view tournamentID) {
  const auto scope = PlayScope::ofTournament(tournamentID);
  return mutatePlay(tournamentID, scope, "tournament.reset", json::object(), [&](Tx& tx) -> Result<> {
    // The order fixes the sequence in which the deletions are made and recorded.
    auto cats = queryStrings(tx, "SELECT id FROM categories WHERE tournament_id = ? ORDER BY ordinal, name",
                             {Value(tournamentID)});
    if (!cats) return std::unexpected(cats.error());
    for (const auto& c : *cats) {
      if (auto r = deleteGroupsAndBracket(tx, c); !r) return r;
    }
    return {};
  });
}

// ---- category ----

Result<> Service::UpdateCategory(std::string_view categoryID, const wire::CategoryPatch& p) {
  // mutate needs the tournament's id, so the look-up comes first. As a result an unknown category
  // is reported before anything in the patch is judged.
  auto tid = tournamentOfCategory(categoryID);
  if (!tid) return std::unexpected(tid.error());

  json set = json::object();
  if (p.name.Set) {
    // The length is counted in code points on the text as sent, before trimming. With a limit of
    // 40, forty letters and a trailing blank make 41 and are refused, although the trimmed name
    // would have fitted.
    if (!p.name.Val || blankName(*p.name.Val) || runeCount(*p.name.Val) > kCategoryNameMax) {
      return fail("INVALID_INPUT", std::string(kCategoryNameLength));
    }
    if (auto r = checkControls(fieldName("categories", "name"), *p.name.Val, TextLines::One); !r) return r;
    set["name"] = std::string(trimSpace(*p.name.Val));
  }
  // Only a description with a value has text to check; a cleared one goes straight to putSet.
  if (p.description.Val) {
    if (auto r = checkControls(fieldName("categories", "description"), *p.description.Val, TextLines::Many); !r) {
      return r;
    }
  }
  // These values go in without a range check here. The update judges them against the store's
  // constraints, and checkPlaySettings then judges them against the draw and the results.
  putSet(set, "description", p.description);
  putSet(set, "max_players", p.max_players);
  putSet(set, "group_size", p.group_size);
  putSet(set, "format", p.format);
  putSet(set, "best_of_groups", p.best_of_groups);
  putSet(set, "best_of_bracket", p.best_of_bracket);
  putSet(set, "qualifiers_per_group", p.qualifiers_per_group);
  putSet(set, "bracket_size", p.bracket_size);
  putSet(set, "third_place", p.third_place);
  putSet(set, "self_registration", p.self_registration);
  putSet(set, "requires_approval", p.requires_approval);
  putSet(set, "entry_fee_clp", p.entry_fee_clp);
  for (const auto& [column, f] : {std::pair{"registration_opens_at", &p.registration_opens_at},
                                  std::pair{"registration_closes_at", &p.registration_closes_at}}) {
    if (!f->Set) continue;
    if (!f->Val) {
      set[column] = nullptr;
      continue;
    }
    auto n = normInstant(*f->Val);
    if (!n) return std::unexpected(n.error());
    set[column] = *n;
  }
  if (set.empty()) return fail("EMPTY_PATCH", "nothing to update");

  return mutate(*tid, "category.update", fieldsOf(set), [&](Tx& tx) -> Result<> {
    if (auto r = requireRow(tx, "categories", categoryID, Error("CATEGORY_NOT_FOUND", "category not found")); !r) {
      return r;
    }
    // Has to be read before the update. Afterwards the stored settings would already equal the
    // patch, checkPlaySettings would find no change, and no lock would apply.
    auto before = playSettingsOf(tx, categoryID);
    if (!before) return std::unexpected(before.error());
    if (set.contains("registration_opens_at") || set.contains("registration_closes_at")) {
      auto cur = tx.query_one("SELECT registration_opens_at, registration_closes_at FROM categories WHERE id = ?",
                              {Value(categoryID)});
      if (!cur) return std::unexpected(cur.error());
      // Gives the value the column will have after the edit: the patch's own, null included, or
      // else the stored one. A patch with just a closing time is thus compared with the stored
      // opening.
      auto inForce = [&](const char* column, size_t i) -> json {
        if (auto it = set.find(column); it != set.end()) return *it;
        if (!*cur || (**cur)[i].is_null()) return nullptr;
        return (**cur)[i].as_text();
      };
      json opens = inForce("registration_opens_at", 0);
      json closes = inForce("registration_closes_at", 1);
      // Comparing text gives time order because both ends use normInstant's UTC form. Equal
      // instants are accepted, and an end that is null sets no limit.
      if (opens.is_string() && closes.is_string() && closes.get<std::string>() < opens.get<std::string>()) {
        return fail("INVALID_WINDOW", "registration closes before it opens");
      }
    }
    if (auto r = tx.update("categories", json{{"id", categoryID}}, set); !r) return fail(constraintErr(r.error()));
    // After the values' own checks (a value outside its set is said first);
    // a refusal rolls the edit back.
    if (*before) return checkPlaySettings(tx, categoryID, set, **before);
    return {};
  });
}

// A time in closed_at means closed and null means open. The old value is not looked at, so closing
// a closed category stamps it again and reopening an open one is still a write. This goes through
// mutate and takes no PlayScope.
Result<> Service::setClosed(std::string_view categoryID, std::string_view kind, const json& value) {
  auto tid = tournamentOfCategory(categoryID);
  if (!tid) return std::unexpected(tid.error());
  return mutate(*tid, kind, json{{"category_id", categoryID}}, [&](Tx& tx) -> Result<> {
    if (auto r = requireRow(tx, "categories", categoryID, Error("CATEGORY_NOT_FOUND", "category not found")); !r) {
      return r;
    }
    return tx.update("categories", json{{"id", categoryID}}, json{{"closed_at", value}});
  });
}

Result<> Service::CloseCategory(std::string_view categoryID) {
  return setClosed(categoryID, "category.close", stamp());
}

Result<> Service::ReopenCategory(std::string_view categoryID) {
  return setClosed(categoryID, "category.reopen", nullptr);
}

// Each category gets its position in `order` as its ordinal, counted from 0, once the list is
// known to hold exactly the tournament's categories.
Result<> Service::ReorderCategories(std::string_view tournamentID, const std::vector<std::string>& order) {
  return mutate(tournamentID, "category.reorder", json{{"order", order}}, [&](Tx& tx) -> Result<> {
    if (auto r = requireRow(tx, "tournaments", tournamentID, Error("TOURNAMENT_NOT_FOUND", "tournament not found")); !r) {
      return r;
    }
    auto ids = queryStrings(tx, "SELECT id FROM categories WHERE tournament_id = ?", {Value(tournamentID)});
    if (!ids) return std::unexpected(ids.error());
    std::unordered_set<std::string> given(order.begin(), order.end());
    // Together with the loop below this proves a permutation: the right count, no repeats and each
    // stored id present. For categories A, B and C, the list A, B, X passes the counts, and the
    // loop then reports C as missing.
    if (order.size() != ids->size() || given.size() != order.size()) {
      return fail("INVALID_INPUT",
                  fmt::format("el orden tiene que traer las {} categorías del torneo, una vez cada una", ids->size()));
    }
    for (const auto& id : *ids) {
      if (!given.contains(id)) return fail("INVALID_INPUT", fmt::format("falta la categoría {} en el orden", id));
    }
    for (size_t i = 0; i < order.size(); ++i) {
      if (auto r = tx.update("categories", json{{"id", order[i]}}, json{{"ordinal", i}}); !r) return r;
    }
    return {};
  });
}

// Removes one row and records one change. The category's registrations, groups and bracket go with
// it in the store, without a deletion of their own here.
Result<> Service::DeleteCategory(std::string_view categoryID) {
  auto tid = tournamentOfCategory(categoryID);
  if (!tid) return std::unexpected(tid.error());
  return mutate(*tid, "category.delete", json{{"category_id", categoryID}}, [&](Tx& tx) {
    return tx.remove("categories", json{{"id", categoryID}});
  });
}

// ---- registrations ----

Result<Service::registrationPlace> Service::placeOfRegistration(std::string_view registrationID) {
  // Callers have only the registration's id, while mutatePlay needs the tournament and the
  // category whose play is touched. This runs ahead of the mutation, so ReviewRegistration checks
  // the row again inside it.
  auto r = lookups().query_one("SELECT tournament_id, category_id FROM registrations WHERE id = ?",
                               {Value(registrationID)});
  if (!r) return std::unexpected(r.error());
  if (!*r) return fail("NOT_FOUND", "registration not found");
  return registrationPlace{(**r)[0].as_text(), (**r)[1].as_text()};
}

Result<> Service::ReviewRegistration(std::string_view registrationID, std::string_view status) {
  // Judged before the look-up and matched exactly, so "Approved" is refused even when the
  // registration does not exist.
  if (status != "approved" && status != "rejected") {
    return fail("INVALID_INPUT", fmt::format("el estado es approved o rejected, vino {}", contract::quote(status)));
  }
  auto at = placeOfRegistration(registrationID);
  if (!at) return std::unexpected(at.error());
  return mutatePlay(at->tournamentID, PlayScope::ofCategory(at->categoryID), "registration.review",
                    json{{"registration_id", registrationID}, {"status", status}}, [&](Tx& tx) -> Result<> {
                      if (auto r = requireRow(tx, "registrations", registrationID,
                                              Error("NOT_FOUND", "registration not found"));
                          !r) {
                        return r;
                      }
                      // reviewed_at is stamped on each call, also when the status stays the same.
                      return tx.update("registrations", json{{"id", registrationID}},
                                       json{{"status", status}, {"reviewed_at", stamp()}});
                    });
}

Result<> Service::DeleteRegistration(std::string_view registrationID) {
  auto at = placeOfRegistration(registrationID);
  if (!at) return std::unexpected(at.error());
  return mutatePlay(at->tournamentID, PlayScope::ofCategory(at->categoryID), "registration.delete",
                    json{{"registration_id", registrationID}},
                    [&](Tx& tx) { return tx.remove("registrations", json{{"id", registrationID}}); });
}

// ---- scheduling ----

Result<> Service::ScheduleMatch(const wire::ScheduleItem& item) { return schedule("match.schedule", {item}); }

Result<> Service::ScheduleRound(const std::vector<wire::ScheduleItem>& items) {
  // Checked before any item is looked up. ScheduleMatch goes past this limit because its list has
  // exactly one item.
  if (items.empty() || items.size() > 128) {
    return fail("INVALID_INPUT", "se programan entre 1 y 128 partidos por vez");
  }
  return schedule("round.schedule", items);
}

// Works in two passes. The first looks up and checks each item and gathers the writes; the second
// applies them in a single mutation. One bad item therefore refuses the whole list before anything
// is written.
Result<> Service::schedule(std::string_view kind, const std::vector<wire::ScheduleItem>& items) {
  struct Write {
    const char* table;
    std::string id;
    json set;
  };
  std::vector<Write> writes;
  // Goes into the recorded operation, while `writes` drives the updates. Both leave out the items
  // that set nothing.
  json listed = json::array();
  std::string tournament;
  PlayScope scope;  // the categories of the matches written
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    auto where = stageOf(item.match_id);
    if (!where) return std::unexpected(where.error());
    auto tid = where->tournament();
    if (!tid) return std::unexpected(tid.error());
    // The first item decides the tournament and the later ones are held to it. This comes before
    // the item's own fields are judged, and it applies to an item that sets nothing as well.
    if (i > 0 && *tid != tournament) {
      return fail("INVALID_INPUT", "todos los partidos de una programación tienen que ser del mismo torneo");
    }
    tournament = *tid;

    json set = json::object();
    if (item.scheduled_at.Set) {
      if (item.scheduled_at.Val) {
        auto n = normInstant(*item.scheduled_at.Val);
        if (!n) return std::unexpected(n.error());
        set["scheduled_at"] = *n;
      } else {
        set["scheduled_at"] = nullptr;
      }
    }
    if (item.table_no.Set) {
      if (item.table_no.Val && (*item.table_no.Val < 1 || *item.table_no.Val > 999)) {
        return fail("INVALID_INPUT", "la mesa va de 1 a 999");
      }
      putSet(set, "table_no", item.table_no);
    }
    // Dropped only after the look-up, so even an item without changes must name a match that
    // exists. Its category does not join the scope.
    if (set.empty()) continue;
    // Keeps each category in the scope once, however many of its matches are scheduled.
    if (std::find(scope.categories.begin(), scope.categories.end(), where->categoryID) == scope.categories.end()) {
      scope.categories.push_back(where->categoryID);
    }
    // `set` is copied here and moved away on the next line, so these two lines cannot change
    // places.
    listed.push_back({{"match_id", item.match_id}, {"stage", where->stage}, {"set", set}});
    writes.push_back({where->stage == "bracket" ? "bracket_matches" : "group_matches", item.match_id, std::move(set)});
  }
  if (writes.empty()) return fail("EMPTY_PATCH", "nothing to update");

  // A match's table and time are part of its play.
  return mutatePlay(tournament, scope, kind, json{{"items", std::move(listed)}}, [&](Tx& tx) -> Result<> {
    for (const auto& w : writes) {
      // A match removed since it was looked up (its groups generated again).
      if (auto r = requireRow(tx, w.table, w.id, Error("NOT_FOUND", "match not found")); !r) return r;
      if (auto r = tx.update(w.table, json{{"id", w.id}}, w.set); !r) return r;
    }
    return {};
  });
}

}  // namespace quelvas::flow
