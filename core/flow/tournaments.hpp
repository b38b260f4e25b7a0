#pragma once
// Routines shared by the tournament, category, enrolment, edit and scheduling
// operations of `Service` (declared in service.hpp).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flow/inputs.hpp"
#include "core/flow/service.hpp"

namespace quelvas::flow {

// The text with Unicode white space removed at both ends.
std::string_view trimSpace(std::string_view s);
// Number of Unicode code points (an invalid byte counts as one).
size_t runeCount(std::string_view s);

// Whether a one-line name (a tournament's, a category's, a player's) is
// blank: nothing in it shows once the spaces and the characters that draw
// nothing (U+200B, U+200C, U+200D, U+2060, U+FEFF and the other format and
// default-ignorable characters) are left out. Such a name is refused as an
// empty one is; one that holds a control character a name refuses is not
// blank (checkControls refuses it).
bool blankName(std::string_view name);

// Whether a text may span lines. No text takes a control character (C0,
// DEL, C1) but a multi-line one (a description, the rules) keeps tab, line
// feed and carriage return; a one-line text (a name, a venue, a city) also
// refuses the line and paragraph separators (U+2028, U+2029) and the
// bidirectional controls (U+202A to U+202E, U+2066 to U+2069). Joiners stay.
enum class TextLines { One, Many };
// INVALID_INPUT "<field> no admite caracteres de control" when `text` holds a
// character that `lines` does not allow; `field` is the field's name as the
// organiser knows it (fieldName).
Result<> checkControls(std::string_view field, std::string_view text, TextLines lines);

// The rules of a tournament's text column, shared by the creation and the
// edits: at most its limit of characters, INVALID_INPUT "<field> admite hasta
// N caracteres", and no control character its kind of text refuses.
Result<> checkTournamentText(std::string_view column, std::string_view text);

// A category's name as given: not blank, and at most 40 characters.
inline constexpr size_t kCategoryNameMax = 40;
inline constexpr std::string_view kCategoryNameLength =
    "el nombre de la categoría tiene que tener entre 1 y 40 caracteres";

// "YYYY-MM-DD" and "HH:MM" by form only (ASCII digits; no calendar check).
bool isDateForm(std::string_view s);
bool isTimeForm(std::string_view s);

// URL slug: Unicode lower case, canonical decomposition (NFD), combining marks
// U+0300..U+036F dropped, each run of characters other than a-z and 0-9
// replaced by one "-", "-" trimmed at both ends. "Torneo de Otoño 2025" ->
// "torneo-de-otono-2025"; a text without such letters or digits gives "".
std::string slugify(std::string_view text);

// An RFC 3339 instant with its zone ("Z" or an offset; a fraction allowed)
// converted to UTC to the second: "YYYY-MM-DDTHH:MM:SSZ". Otherwise
// "INVALID_INPUT" "<quoted text> no es una fecha y hora con zona (RFC 3339)".
Result<std::string> normInstant(std::string_view text);

// The args of an edit: {"fields": the set's column names sorted, "values":
// the set itself}.
json fieldsOf(const json& set);

// The texts of a one-column query, in row order.
Result<std::vector<std::string>> queryStrings(store::Querier& reader, std::string_view query,
                                              std::initializer_list<store::Value> values);

// Fails with `notFound` unless the synced table `table` (a name written in
// the code, never taken from input) holds a row with this id. Run inside a
// change for each row that a request names, so that a row removed by another
// change since it was looked up, or never stored, is refused as not found
// instead of breaking a write or a foreign key.
Result<> requireRow(store::Querier& reader, std::string_view table, std::string_view id, const Error& notFound);

// A creation under an id the caller chose, as `alreadyCreated` checks it.
struct CreateRepeat {
  std::string_view table;         // the synced table of the new row (a name written in the code)
  std::string_view id;            // the chosen id
  std::string_view tournamentID;  // the tournament whose queue records the creation
  std::string_view kind;          // the creation's operation kind
  std::string_view what;          // the row in words ("un torneo"), for the refusal
  // Whether the args recorded by the earlier creation ask for the same.
  std::function<bool(json recorded)> same;
};

// Whether a creation was already done, so that a request repeated after its
// answer was lost makes nothing new: false when the table holds no row with
// the id (create it); true when it does and the operation that created it
// recorded the same args (answer with the stored row, record nothing);
// otherwise ALREADY_EXISTS "Ya hay <what> con ese id y otros datos.".
Result<bool> alreadyCreated(store::Querier& reader, const CreateRepeat& c);

// The enrolment rules shared by the preview (reader: the database handle)
// and the enrolment (reader: the Tx).
Result<EnrollCheck> enrollCheck(store::Querier& reader, std::string_view tournamentID, std::string_view categoryID);

// Deletes the category's groups (by name) and then its bracket; the cascades
// take members and matches, so only the groups and the bracket are recorded.
Result<> deleteGroupsAndBracket(Tx& tx, std::string_view categoryID);

}  // namespace quelvas::flow
