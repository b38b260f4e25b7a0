// Tournaments, categories, players and enrolment.
#include "core/flow/tournaments.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/flow/fields.hpp"
#include "core/wire/names.hpp"

namespace quelvas::flow {

namespace {

using contract::fail;
using store::Value;

// The code point at s[i] and its length; an invalid byte gives -1 and 1.
std::pair<utf8proc_int32_t, size_t> decodeAt(std::string_view s, size_t i) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // utf8proc_iterate gives a negative code for bad bytes and 0 for no input. Turning both into a
  // length of 1 keeps every loop that adds this length moving forward, so it ends.
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<size_t>(n)};
}

// The set is Unicode's white space. The -1 that decodeAt gives for an invalid byte falls to the
// default case and is not a space, so trimSpace keeps such a byte.
bool isSpace(utf8proc_int32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Four bytes hold the longest UTF-8 encoding. utf8proc encodes nothing for a negative code point,
// so a caller that wants an invalid byte to leave a trace must pass a replacement, as slugify
// does.
void appendUTF8(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The first n code points of s.
std::string prefixRunes(std::string_view s, size_t n) {
  // The index moves by whole code points, so the cut never splits a valid character. A string
  // shorter than n comes back whole.
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += decodeAt(s, i).second;
  return std::string(s.substr(0, i));
}

// Runs a query whose first column is an integer. A query that finds no row reads as 0, so a caller
// can't tell that from a count of zero; a failed query comes back as an error.
Result<int64_t> countOf(store::Querier& reader, std::string_view sql, std::initializer_list<Value> values) {
  auto r = reader.query_one(sql, values);
  if (!r) return std::unexpected(r.error());
  return *r ? (**r)[0].as_int() : 0;
}

// Whether `recorded`, the args of an earlier "tournament.create", is what
// `input` (before its categories got ids) would record: the same input, the
// status filled in, and each category's id and self_registration as the
// creation fills them. A category id that `input` leaves out is not compared.
bool sameTournament(json recorded, const wire::TournamentBody& input) {
  wire::TournamentBody asked = input;
  for (auto& c : asked.categories) {
    // The same default insertCategory writes into the recorded args. Without it, a repeat that
    // leaves the field out would differ from its own first creation.
    if (!c.self_registration) c.self_registration = false;
  }
  auto cats = recorded.find("categories");
  if (cats == recorded.end() || !cats->is_array() || cats->size() != asked.categories.size()) return false;
  for (size_t i = 0; i < asked.categories.size(); ++i) {
    // The first creation made its own id here, which the caller can't know. With two categories,
    // the first sent with id "a" and the second with none, "a" is still compared and only the
    // second's recorded id is dropped.
    if (!asked.categories[i].id && (*cats)[i].is_object()) (*cats)[i].erase("id");
  }
  return recorded == wire::requestJSON(asked);
}

// An id given empty is an id left out: a new one is made.
void dropEmpty(std::optional<std::string>& id) {
  if (id && id->empty()) id.reset();
}

}  // namespace

// ---- text helpers ----

Result<> checkControls(std::string_view field, std::string_view text, TextLines lines) {
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = decodeAt(text, i);
    i += n;
    bool refused = false;
    // The lower bound keeps the -1 of an invalid byte from counting as a control character. Text
    // of many lines may hold tab, line feed and carriage return; text of one line may hold none
    // below 0x20.
    if (c >= 0 && c < 0x20) {
      refused = lines == TextLines::One || (c != '\t' && c != '\n' && c != '\r');
    } else if (c >= 0x7F && c <= 0x9F) {
      refused = true;  // DEL and the C1 controls (U+0085 breaks a line)
    } else if (lines == TextLines::One) {
      // The line and paragraph separators, and the bidirectional controls:
      // a right-to-left override prints a name backwards.
      refused = c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
    if (refused) return fail("INVALID_INPUT", fmt::format("{} no admite caracteres de control", field));
  }
  return {};
}

// Judges one tournament column by its length and its control characters, with the messages naming
// the field through fieldName. A column missing from the table below has no length limit and must
// be a single line.
Result<> checkTournamentText(std::string_view column, std::string_view text) {
  struct Rule {
    std::string_view column;
    size_t limit;  // 0: none
    TextLines lines;
  };
  static constexpr Rule rules[] = {
      {"name", 120, TextLines::One},
      {"description", 4000, TextLines::Many},
      {"venue_name", 120, TextLines::One},
      {"address", 200, TextLines::One},
      {"city", 80, TextLines::One},
      {"maps_url", 500, TextLines::One},
      {"contact_email", 120, TextLines::One},
      {"contact_phone", 40, TextLines::One},
      {"rules_md", 20000, TextLines::Many},
  };
  Rule rule{column, 0, TextLines::One};  // dates, times, instants and the status
  for (const Rule& r : rules) {
    if (r.column == column) rule = r;
  }
  std::string_view name = fieldName("tournaments", column);
  // The limit counts code points, not bytes: a name of 120 "ñ" takes 240 bytes and still fits. A
  // limit of 0 skips the count.
  if (rule.limit && runeCount(text) > rule.limit) {
    return fail("INVALID_INPUT", fmt::format("{} admite hasta {} caracteres", name, rule.limit));
  }
  return checkControls(name, text, rule.lines);
}

// ---- rows named by a request ----

Result<> requireRow(store::Querier& reader, std::string_view table, std::string_view id, const Error& notFound) {
  // A table name can't be bound as a parameter, so it is looked up in the catalogue and the
  // catalogue's own spelling goes into the SQL. An unknown table is a plain error, apart from the
  // caller's notFound, which means only that the row is missing.
  const contract::Table* t = contract::findTable(table);
  if (!t) return fail(Error::plain(fmt::format("la tabla {} no está en el catálogo", contract::quote(table))));
  auto row = reader.query_one(fmt::format("SELECT 1 FROM {} WHERE id = ?", t->name), {Value(id)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return fail(notFound);
  return {};
}

// Tells a retried creation from a clash of ids. False means that the id is free and the caller
// must insert; true means that the same creation is already stored and the caller must change
// nothing; a row with the id but no matching operation fails with ALREADY_EXISTS. It has to run
// before the insert, in the same transaction.
Result<bool> alreadyCreated(store::Querier& reader, const CreateRepeat& c) {
  const contract::Table* t = contract::findTable(c.table);
  if (!t) return fail(Error::plain(fmt::format("la tabla {} no está en el catálogo", contract::quote(c.table))));
  auto row = reader.query_one(fmt::format("SELECT 1 FROM {} WHERE id = ?", t->name), {Value(c.id)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return false;
  // The operation that made it: queued under the same tournament, of the
  // same kind, for the same id. Operations are kept once published.
  auto op = reader.query_one(
      "SELECT args FROM ops WHERE tournament_id = ? AND kind = ? AND json_extract(args, '$.id') = ? "
      "ORDER BY device_seq LIMIT 1",
      {Value(c.tournamentID), Value(c.kind), Value(c.id)});
  if (!op) return std::unexpected(op.error());
  if (*op) {
    // Parsing with exceptions off gives a discarded value for malformed text. Such args count as
    // different, so the call ends in ALREADY_EXISTS and not in an exception.
    json recorded = json::parse((**op)[0].as_text(), nullptr, false);
    if (!recorded.is_discarded() && c.same(std::move(recorded))) return true;
  }
  return fail("ALREADY_EXISTS", fmt::format("Ya hay {} con ese id y otros datos.", c.what));
}

// Checks the shape only: ten characters, dashes at positions 4 and 7, digits elsewhere. The
// calendar is not consulted, so "2024-13-40" has the form while "2024-3-01" does not.
bool isDateForm(std::string_view s) {
  if (s.size() != 10) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

// Like isDateForm, a check of shape: "09:30" passes, and "9:30" fails because the hour needs both
// digits. The ranges of hour and minute are not looked at.
bool isTimeForm(std::string_view s) {
  if (s.size() != 5) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 2 ? s[i] != ':' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

std::string_view trimSpace(std::string_view s) {
  // Starting begin at the size marks that no visible character was found yet. For "  Ana B " begin
  // becomes 2 and end becomes 7, giving "Ana B"; for text of spaces alone begin stays past end and
  // the result is empty. The result is a view into s, so it must not outlive it; the creators copy
  // it into a string at once.
  size_t begin = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = decodeAt(s, i);
    if (!isSpace(cp)) {
      if (begin == s.size()) begin = i;
      end = i + n;
    }
    i += n;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

// Only says whether the name is blank. A name it lets through may still hold control characters,
// so the creators run their control check after it, which gives the more exact message.
bool blankName(std::string_view name) {
  // A control character a name refuses is refused as such, not as a blank.
  return !wire::showsSomething(name) && checkControls({}, name, TextLines::One).has_value();
}

// An invalid byte counts as one, in step with decodeAt. All the length limits in this file are
// measured with this count.
size_t runeCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) i += decodeAt(s, i).second;
  return count;
}

// Makes the readable part of a tournament's address from ASCII letters and digits: "Copa Ñuñoa
// 2024!" becomes "copa-nunoa-2024". Text with none of those gives an empty string.
std::string slugify(std::string_view text) {
  // Lower case, code point by code point; an invalid byte stays a separator.
  std::string lower;
  lower.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [cp, n] = decodeAt(text, i);
    appendUTF8(lower, cp < 0 ? 0xFFFD : utf8proc_tolower(cp));
    i += n;
  }
  // NFD splits an accented letter into its base letter and a combining mark, "ñ" into "n" and
  // U+0303. utf8proc allocates the result with malloc, hence std::free as the deleter. It returns
  // null on failure, and then the lower-case text is used undivided. The view d points into one of
  // the two buffers, so both must live until the loop ends.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> nfd(
      utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(lower.c_str())), &std::free);
  std::string_view d = nfd ? std::string_view(reinterpret_cast<const char*>(nfd.get())) : std::string_view(lower);

  std::string out;
  bool pendingDash = false;
  for (size_t i = 0; i < d.size();) {
    auto [cp, n] = decodeAt(d, i);
    i += n;
    // Combining marks are skipped without asking for a dash. Treated as separators they would
    // break the word, turning "ñu" into "n-u".
    if (cp >= 0x300 && cp <= 0x36F) continue;
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      // A dash is written only when a letter or digit follows, and only after earlier output. So a
      // run of separators gives one dash, and none stands at the start or the end.
      if (pendingDash && !out.empty()) out += '-';
      pendingDash = false;
      out += static_cast<char>(cp);
    } else {
      pendingDash = true;
    }
  }
  return out;
}

// Turns an object of column and value pairs into the sorted list of its columns beside the values
// themselves: {"name": "X", "city": "Y"} gives fields ["city", "name"]. Sorting makes the list
// independent of how the object is ordered. It must be given an object, since the loop asks each
// entry for its key.
json fieldsOf(const json& set) {
  json fields = json::array();
  for (auto it = set.begin(); it != set.end(); ++it) fields.push_back(it.key());
  std::sort(fields.begin(), fields.end());
  return json{{"fields", std::move(fields)}, {"values", set}};
}

// Returns the first column of each row, which must be text, in the order the query gives. No rows
// is an empty list and not an error.
Result<std::vector<std::string>> queryStrings(store::Querier& reader, std::string_view query,
                                              std::initializer_list<Value> values) {
  auto rows = reader.query(query, values);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(r[0].as_text());
  return out;
}

namespace {
template <class T>
void putOpt(json& j, const char* key, const std::optional<T>& v) {
  // An absent value leaves the key out altogether, so the insert is not handed a null for a column
  // the caller never mentioned.
  if (v) j[key] = *v;
}
}  // namespace

// ---- look-ups ----

Result<std::string> Service::tournamentOfCategory(std::string_view categoryID) {
  // An operation is queued under a tournament, so Enroll and ResetCategory need this answer before
  // they can start one. An unknown category therefore fails here, before any mutation begins.
  auto r = lookups().query_one("SELECT tournament_id FROM categories WHERE id = ?", {Value(categoryID)});
  if (!r) return std::unexpected(r.error());
  if (!*r) return fail("CATEGORY_NOT_FOUND", "category not found");
  return (**r)[0].as_text();
}

// ---- creation ----

Result<std::string> Service::CreateTournament(wire::TournamentBody input) {
  std::string name(trimSpace(input.name));
  if (blankName(name)) return fail("INVALID_INPUT", "el torneo necesita nombre");
  if (input.categories.empty()) return fail("INVALID_INPUT", "el torneo necesita al menos una categoría");
  // The texts as an edit judges them.
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {{"venue_name", &input.venue_name},
                                                                            {"address", &input.address},
                                                                            {"city", &input.city},
                                                                            {"description", &input.description}};
  // The name is judged as it was sent, not as trimmed: outer spaces count toward the limit and a
  // trailing line feed is refused, although the row stores the trimmed name.
  if (auto r = checkTournamentText("name", input.name); !r) return std::unexpected(r.error());
  for (const auto& [column, text] : texts) {
    if (!*text) continue;
    if (auto r = checkTournamentText(column, **text); !r) return std::unexpected(r.error());
  }
  dropEmpty(input.id);
  for (auto& c : input.categories) dropEmpty(c.id);
  // Must be read after empty ids are dropped and before a new one is made. Only an id the caller
  // chose can belong to a repeated creation.
  const bool idGiven = input.id.has_value();
  if (!idGiven) input.id = NewID();
  const std::string& id = *input.id;
  if (!input.status || input.status->empty()) input.status = "registration";

  // The args are the input as the body leaves it (category ids and
  // self_registration filled in).
  auto r = mutate(id, "tournament.create", input, [&](Tx& tx) -> Result<> {
    // This has to come before insertCategory, which writes new ids into input. sameTournament
    // tells by a missing id that the caller gave none, and would otherwise compare a fresh id with
    // the recorded one. A tournament's creation is queued under its own id, so id is passed both
    // as the row and as the tournament.
    if (idGiven) {
      // A repeat of this very creation (its answer lost) changes nothing.
      auto repeat = alreadyCreated(tx, {"tournaments", id, id, "tournament.create", "un torneo",
                                        [&](json recorded) { return sameTournament(std::move(recorded), input); }});
      if (!repeat) return std::unexpected(repeat.error());
      if (*repeat) return {};
    }
    // The slug ends in the first six code points of the id, so two tournaments of the same name
    // get different slugs as long as their ids differ there.
    json row = {{"id", id},
                {"name", name},
                {"slug", slugify(name) + "-" + prefixRunes(id, 6)},
                {"status", *input.status}};
    const std::pair<const char*, const std::optional<std::string>*> carried[] = {{"date", &input.date},
                                                                                 {"end_date", &input.end_date},
                                                                                 {"start_time", &input.start_time},
                                                                                 {"venue_name", &input.venue_name},
                                                                                 {"address", &input.address},
                                                                                 {"city", &input.city},
                                                                                 {"description", &input.description}};
    for (const auto& [col, v] : carried) {
      if (*v) row[col] = **v;
    }
    // The row already carries the dates as sent, so their form must be checked before the insert
    // below. An absent date is accepted.
    for (const auto& [col, v] : {std::pair{"date", &input.date}, std::pair{"end_date", &input.end_date}}) {
      if (*v && !isDateForm(**v)) {
        return fail("INVALID_INPUT", fmt::format("{} tiene que ser AAAA-MM-DD, vino {}", fieldName("tournaments", col),
                                                 contract::quote(**v)));
      }
    }
    if (input.start_time && !isTimeForm(*input.start_time)) {
      return fail("INVALID_INPUT",
                  fmt::format("{} tiene que ser HH:MM, vino {}", fieldName("tournaments", "start_time"),
                              contract::quote(*input.start_time)));
    }
    if (auto ins = tx.insert("tournaments", row); !ins) return fail(constraintErr(ins.error()));
    // The position in the list becomes the ordinal, from 0. insertCategory receives the element
    // itself, so the id and self_registration it fills in end up in the recorded args. The first
    // category that fails ends the creation with its error.
    for (size_t i = 0; i < input.categories.size(); ++i) {
      auto c = insertCategory(tx, id, static_cast<int64_t>(i), input.categories[i]);
      if (!c) return std::unexpected(c.error());
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return id;
}

// Checks and inserts one category, and changes input on the way: an absent id and an absent
// self_registration are filled in. CreateTournament passes its own args so that they show the
// filled values; CreateCategory passes a copy so that they don't.
Result<std::string> Service::insertCategory(Tx& tx, std::string_view tournamentID, int64_t ordinal,
                                            wire::CategoryBody& input) {
  std::string name(trimSpace(input.name));
  if (blankName(name)) return fail("INVALID_INPUT", "la categoría necesita nombre");
  // As an edit judges the name.
  if (runeCount(input.name) > kCategoryNameMax) return fail("INVALID_INPUT", std::string(kCategoryNameLength));
  if (auto r = checkControls(fieldName("categories", "name"), input.name, TextLines::One); !r) {
    return std::unexpected(r.error());
  }
  if (input.description) {
    if (auto r = checkControls(fieldName("categories", "description"), *input.description, TextLines::Many); !r) {
      return std::unexpected(r.error());
    }
  }
  dropEmpty(input.id);
  if (!input.id) input.id = NewID();
  // A category created here is not open to self-registration unless asked.
  if (!input.self_registration) input.self_registration = false;

  json row = {{"id", *input.id}, {"tournament_id", tournamentID}, {"name", name}, {"ordinal", ordinal}};
  putOpt(row, "description", input.description);
  putOpt(row, "max_players", input.max_players);
  putOpt(row, "group_size", input.group_size);
  putOpt(row, "format", input.format);
  putOpt(row, "best_of_groups", input.best_of_groups);
  putOpt(row, "best_of_bracket", input.best_of_bracket);
  putOpt(row, "qualifiers_per_group", input.qualifiers_per_group);
  putOpt(row, "bracket_size", input.bracket_size);
  putOpt(row, "third_place", input.third_place);
  putOpt(row, "self_registration", input.self_registration);
  putOpt(row, "requires_approval", input.requires_approval);

  if (auto r = tx.insert("categories", row); !r) {
    std::string text = r.error().text();
    // A failed CHECK means that a value sent is out of range, so it is the caller's to correct and
    // is reported as INVALID_INPUT, in words where there are any and otherwise with the database's
    // text. Other failures pass through unchanged.
    if (text.find("CHECK constraint failed") != std::string::npos) {
      std::string words = constraintInWords(text);
      return fail("INVALID_INPUT", "formato de categoría inválido: " + (words.empty() ? text : words));
    }
    return std::unexpected(r.error());
  }
  return *input.id;
}

Result<std::string> Service::CreateCategory(std::string_view tournamentID, wire::CategoryBody input) {
  dropEmpty(input.id);
  wire::CategoryBody filled = input;  // the args keep the caller's form
  std::string id;
  auto r = mutate(tournamentID, "category.create", input, [&](Tx& tx) -> Result<> {
    if (auto t = requireRow(tx, "tournaments", tournamentID, Error("TOURNAMENT_NOT_FOUND", "tournament not found")); !t) {
      return t;
    }
    if (input.id) {
      // The recorded args are compared with input as sent, which is why filled and not input goes
      // to insertCategory. Had the defaults been recorded, a repeat that leaves self_registration
      // out would no longer match.
      auto repeat = alreadyCreated(tx, {"categories", *input.id, tournamentID, "category.create", "una categoría",
                                        [&](const json& recorded) { return recorded == wire::requestJSON(input); }});
      if (!repeat) return std::unexpected(repeat.error());
      if (*repeat) {
        id = *input.id;
        return {};
      }
    }
    // The new category goes last: with three stored as 0, 1 and 2, the count gives it 3, in line
    // with the numbering from 0 in CreateTournament.
    auto n = countOf(tx, "SELECT COUNT(*) FROM categories WHERE tournament_id = ?", {Value(tournamentID)});
    if (!n) return std::unexpected(n.error());
    auto c = insertCategory(tx, tournamentID, *n, filled);
    if (!c) return std::unexpected(c.error());
    id = *c;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return id;
}

Result<std::string> Service::CreatePlayer(wire::PlayerBody input) {
  std::string name(trimSpace(input.name));
  // The length is taken from the trimmed name, unlike a tournament's or a category's, so outer
  // spaces don't use up the 80. The control check that follows still reads the name as sent.
  if (size_t n = runeCount(name); n < 1 || n > 80 || blankName(name)) {
    return fail("INVALID_INPUT", "el nombre tiene que tener entre 1 y 80 caracteres");
  }
  if (auto r = checkControls(fieldName("users", "name"), input.name, TextLines::One); !r) {
    return std::unexpected(r.error());
  }
  if (input.ranking_points && (*input.ranking_points < 0 || *input.ranking_points > 5000)) {
    return fail("INVALID_INPUT", "el ranking va de 0 a 5000");
  }
  dropEmpty(input.id);
  const bool idGiven = input.id.has_value();
  if (!idGiven) input.id = NewID();
  const std::string& id = *input.id;
  const std::string& tournamentID = input.tournament_id;
  // The args are the player; the tournament is where the operation goes.
  json args = wire::requestJSON(input);
  // The args are built after the id is filled in, because alreadyCreated finds the operation by
  // the id inside them. The repeat check compares this same object, so anything removed or added
  // here applies to both sides of the comparison.
  args.erase("tournament_id");
  auto r = mutate(tournamentID, "player.create", args, [&](Tx& tx) -> Result<> {
    // The tournament it travels with and its club must be stored here.
    if (auto t = requireRow(tx, "tournaments", tournamentID, Error("TOURNAMENT_NOT_FOUND", "tournament not found")); !t) {
      return t;
    }
    // Asked before the club is looked up, so a repeat of a stored creation is still answered as
    // done if the club has gone since.
    if (idGiven) {
      auto repeat = alreadyCreated(tx, {"users", id, tournamentID, "player.create", "un jugador",
                                        [&](const json& recorded) { return recorded == args; }});
      if (!repeat) return std::unexpected(repeat.error());
      if (*repeat) return {};
    }
    if (input.club_id) {
      if (auto c = requireRow(tx, "clubs", *input.club_id, Error("CLUB_NOT_FOUND", "club not found")); !c) return c;
    }
    json row = {{"id", id}, {"name", name}};
    putOpt(row, "club_id", input.club_id);
    putOpt(row, "ranking_points", input.ranking_points);
    return tx.insert("users", row);
  });
  if (!r) return std::unexpected(r.error());
  return id;
}

// ---- enrolment ----

Result<EnrollCheck> enrollCheck(store::Querier& reader, std::string_view tournamentID, std::string_view categoryID) {
  auto t = reader.query_one("SELECT status FROM tournaments WHERE id = ?", {Value(tournamentID)});
  if (!t) return std::unexpected(t.error());
  // The callers take the tournament id from the category's own row, so a missing tournament is no
  // mistake of the user's and gets a plain error without a code.
  if (!*t) return fail(Error::plain(fmt::format("leer torneo {}: no existe", tournamentID)));
  auto c = reader.query_one("SELECT max_players, closed_at FROM categories WHERE id = ?", {Value(categoryID)});
  if (!c) return std::unexpected(c.error());
  if (!*c) return fail("CATEGORY_NOT_FOUND", "category not found");
  auto taken =
      countOf(reader, "SELECT COUNT(*) FROM registrations WHERE category_id = ? AND status IN ('pending', 'approved')",
              {Value(categoryID)});
  if (!taken) return std::unexpected(taken.error());

  // A refusal is returned as data in Blocked, not as a failure, so that EnrollPreview can show it
  // together with the warnings. Enroll turns it into an error.
  EnrollCheck out;
  out.TournamentStatus = (**t)[0].as_text();
  int64_t maxPlayers = (**c)[0].as_int();
  bool closed = !(**c)[1].is_null();

  const std::string& st = out.TournamentStatus;
  if (st == "registration") {
  } else if (st == "in_progress") {
    out.Late = true;
  } else if (st == "finished" || st == "archived") {
    out.Blocked = Error("TOURNAMENT_FINISHED", "El torneo ya terminó: no se puede inscribir a nadie.");
  } else {
    out.Blocked =
        Error("REGISTRATION_CLOSED", fmt::format("El torneo está en {}: ábrelo a inscripciones para inscribir.", st));
  }
  // One reason is given, the widest first: the tournament's status, then the closed category, then
  // the full one. Pending registrations hold a place too, so with a maximum of 16, 10 approved and
  // 6 pending fill the category.
  if (!out.Blocked) {
    if (closed) {
      out.Blocked = Error("CATEGORY_CLOSED", "La categoría está cerrada: reábrela para inscribir.");
    } else if (*taken >= maxPlayers) {
      out.Blocked =
          Error("CATEGORY_FULL", fmt::format("La categoría tiene el cupo lleno ({} de {}).", *taken, maxPlayers));
    }
  }

  if (out.Late) {
    out.Warnings.push_back({"TOURNAMENT_STARTED",
                            "El torneo ya está en juego. La inscripción aparece en la página pública apenas se "
                            "publique."});
  }
  // Whatever the tournament's status: a player enrolled into a drawn
  // category is in no group and not in the bracket.
  auto played = countOf(reader,
                        "SELECT COUNT(*) FROM group_matches gm JOIN groups g ON g.id = gm.group_id "
                        "WHERE g.category_id = ? AND gm.played_at IS NOT NULL",
                        {Value(categoryID)});
  if (!played) return std::unexpected(played.error());
  // The two group warnings exclude each other: played matches give the stronger one, and only
  // without any is the existence of groups looked up. The bracket warning below is independent and
  // can join either.
  if (*played > 0) {
    out.Warnings.push_back(
        {"GROUPS_HAVE_RESULTS",
         fmt::format("La categoría ya tiene {} partido(s) de grupo jugados. El jugador queda inscrito pero sin "
                     "grupo: para meterlo habría que resetear la categoría y se perderían esos resultados.",
                     *played)});
  } else {
    auto groups = countOf(reader, "SELECT COUNT(*) FROM groups WHERE category_id = ?", {Value(categoryID)});
    if (!groups) return std::unexpected(groups.error());
    if (*groups > 0) {
      out.Warnings.push_back(
          {"GROUPS_GENERATED",
           "La categoría ya tiene grupos y todavía ningún partido jugado. El jugador no queda en ningún grupo "
           "hasta que los vuelvas a generar, y regenerarlos cambia los grupos de todos."});
    }
  }
  auto brackets = countOf(reader, "SELECT COUNT(*) FROM brackets WHERE category_id = ?", {Value(categoryID)});
  if (!brackets) return std::unexpected(brackets.error());
  if (*brackets > 0) {
    out.Warnings.push_back({"BRACKET_EXISTS", "La llave ya está generada: el jugador no entra en ella."});
  }
  return out;
}

// ---- frozen play ----

Result<> checkPlayOpen(store::Querier& reader, const PlayScope& scope) {
  // The tournament's status and whether a category of the scope is closed,
  // each read once.
  std::vector<std::string> statuses;
  bool closed = false;
  // The ?1 in the query stands twice for the one bound id. A tournament that isn't stored adds
  // neither a status nor a closed mark, so this check doesn't report it.
  if (scope.tournament) {
    auto t = reader.query_one(
        "SELECT status, EXISTS (SELECT 1 FROM categories WHERE tournament_id = ?1 AND closed_at IS NOT NULL) "
        "FROM tournaments WHERE id = ?1",
        {Value(*scope.tournament)});
    if (!t) return std::unexpected(t.error());
    if (*t) {
      statuses.push_back((**t)[0].as_text());
      closed = (**t)[1].as_int() != 0;
    }
  }
  for (const auto& id : scope.categories) {
    auto c = reader.query_one(
        "SELECT t.status, c.closed_at FROM categories c JOIN tournaments t ON t.id = c.tournament_id WHERE c.id = ?",
        {Value(id)});
    if (!c) return std::unexpected(c.error());
    if (!*c) continue;
    statuses.push_back((**c)[0].as_text());
    // Closed marks are gathered over the whole scope, so one closed category is enough to refuse
    // it. Returning at once would hide a finished tournament found later in the loop, whose
    // message has to win.
    closed = closed || !(**c)[1].is_null();
  }
  // As in enrolment, the tournament's end is said first.
  for (const auto& st : statuses) {
    if (st == "finished" || st == "archived") {
      return fail("TOURNAMENT_FINISHED", "El torneo ya terminó: vuelve a ponerlo en juego para cambiarlo.");
    }
  }
  if (closed) return fail("CATEGORY_CLOSED", "La categoría está cerrada: reábrela para cambiar sus partidos.");
  return {};
}

// Only reads. The answer may be out of date by the time somebody confirms, so Enroll runs the same
// check again inside its own transaction.
Result<EnrollCheck> Service::EnrollPreview(std::string_view categoryID) {
  auto tid = tournamentOfCategory(categoryID);
  if (!tid) return std::unexpected(tid.error());
  return enrollCheck(lookups(), *tid, categoryID);
}

Result<> Service::Enroll(std::string_view categoryID, const std::vector<std::string>& userIDs, EnrollOptions options) {
  if (userIDs.empty()) return fail("INVALID_INPUT", "no hay jugadores para inscribir");
  auto tid = tournamentOfCategory(categoryID);
  if (!tid) return std::unexpected(tid.error());

  // The body below captures args by reference and adds to them when the enrolment is late, so they
  // must stay a local that outlives the call to mutate.
  json args = {{"category_id", categoryID}, {"user_ids", userIDs}};
  return mutate(*tid, "registration.create", args, [&](Tx& tx) -> Result<> {
    auto check = enrollCheck(tx, *tid, categoryID);
    if (!check) return std::unexpected(check.error());
    if (check->Blocked) return fail(*check->Blocked);
    // Confirmation is asked only while the tournament is in progress. The codes recorded are those
    // found now, not those of an earlier preview, and TOURNAMENT_STARTED is among them each time.
    // Warnings during registration need no confirmation and are not recorded.
    if (check->Late) {
      if (!options.ConfirmLate) {
        return fail("LATE_ENROLLMENT_UNCONFIRMED",
                    "el torneo está en juego: revisa las advertencias y confirma la inscripción");
      }
      json codes = json::array();
      for (const auto& w : check->Warnings) codes.push_back(w.Code);
      args["late"] = true;
      args["warnings_confirmed"] = std::move(codes);
    }

    auto maxRow = tx.query_one("SELECT max_players FROM categories WHERE id = ?", {Value(categoryID)});
    if (!maxRow) return std::unexpected(maxRow.error());
    if (!*maxRow) return fail("CATEGORY_NOT_FOUND", "category not found");
    int64_t maxPlayers = (**maxRow)[0].as_int();
    // Taken once, so all the players enrolled by this call carry the same time.
    std::string now = stamp();

    for (const auto& uid : userIDs) {
      // Counted again for each player, because every insert takes a place. With a maximum of 16
      // and 15 taken, the check before the loop passes, the first of two players gets the last
      // place and the second fails with CATEGORY_FULL, which ends the whole call in an error.
      auto taken =
          countOf(tx, "SELECT COUNT(*) FROM registrations WHERE category_id = ? AND status IN ('pending', 'approved')",
                  {Value(categoryID)});
      if (!taken) return std::unexpected(taken.error());
      if (*taken >= maxPlayers) return fail("CATEGORY_FULL", "category is full");
      // Any earlier registration counts here whatever its status, unlike the count of places,
      // which takes only pending and approved ones. A player listed twice in userIDs is also
      // caught, since the first insert is already visible to this query.
      auto already = countOf(tx, "SELECT COUNT(*) FROM registrations WHERE category_id = ? AND user_id = ?",
                             {Value(categoryID), Value(uid)});
      if (!already) return std::unexpected(already.error());
      if (*already > 0) return fail("ALREADY_REGISTERED", "already registered");
      auto user = countOf(tx, "SELECT COUNT(*) FROM users WHERE id = ?", {Value(uid)});
      if (!user) return std::unexpected(user.error());
      if (*user == 0) return fail("USER_NOT_FOUND", "user not found");
      // An enrolment made here needs no later approval: it is stored as approved, with the same
      // time as requested and reviewed.
      json row = {{"id", NewID()},        {"tournament_id", *tid}, {"category_id", categoryID}, {"user_id", uid},
                  {"status", "approved"}, {"requested_at", now},   {"reviewed_at", now}};
      if (auto r = tx.insert("registrations", row); !r) return r;
    }
    return {};
  });
}

// ---- reset ----

Result<> deleteGroupsAndBracket(Tx& tx, std::string_view categoryID) {
  // The ids are read first and the rows removed one by one through tx.remove, in a fixed order by
  // group name. A category with no groups or no bracket gives empty lists and succeeds without
  // removing anything.
  auto groups = queryStrings(tx, "SELECT id FROM groups WHERE category_id = ? ORDER BY name COLLATE group_order",
                             {Value(categoryID)});
  if (!groups) return std::unexpected(groups.error());
  for (const auto& g : *groups) {
    if (auto r = tx.remove("groups", json{{"id", g}}); !r) return r;
  }
  auto brackets = queryStrings(tx, "SELECT id FROM brackets WHERE category_id = ?", {Value(categoryID)});
  if (!brackets) return std::unexpected(brackets.error());
  for (const auto& b : *brackets) {
    if (auto r = tx.remove("brackets", json{{"id", b}}); !r) return r;
  }
  return {};
}

// Goes through mutatePlay with the category as its scope, where Enroll uses mutate and makes its
// own check. With the groups and the bracket removed, settings that were locked by the draw can be
// changed again.
Result<> Service::ResetCategory(std::string_view categoryID) {
  auto tid = tournamentOfCategory(categoryID);
  if (!tid) return std::unexpected(tid.error());
  return mutatePlay(*tid, PlayScope::ofCategory(categoryID), "category.reset", json{{"category_id", categoryID}},
                    [&](Tx& tx) { return deleteGroupsAndBracket(tx, categoryID); });
}

}  // namespace quelvas::flow
