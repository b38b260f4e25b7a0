#pragma once
// The rules of the result sheet, without widgets: the number of a points
// field, the problem of each row, the sets the sheet would send,
// the sets each player has won and the summary line.
#include <QString>
#include <optional>
#include <vector>

#include "core/wire/records.hpp"

namespace quelvas::kit {

// One line of the sheet: the text of player 1's and player 2's points fields.
struct SetRow {
  QString p1;
  QString p2;
  bool operator==(const SetRow&) const = default;
};

// The points of a field: its text read as a whole number when it is one or
// two of the digits 0 to 9 and nothing else; nothing otherwise (empty,
// letters, blanks, signs, other numerals, "1e3", "0x0B", three digits). A
// field is never rewritten into a number: what it shows is what is judged.
std::optional<qint64> pointsOf(const QString& text);

// Sets needed to win a best-of-n match: 2, 3 or 4.
int setsToWin(qint64 bestOf);

// The rows a match's sheet opens with: its stored sets, then empty rows up
// to its best-of (none added when the stored sets already reach it).
std::vector<SetRow> openingRows(const wire::Match& match);
// The row whose player-1 field has the focus first: the first row after the
// stored sets, else the first row.
int openingFocusRow(const wire::Match& match);

// Nothing for a blank row or a valid set; "falta un puntaje" when a field is
// empty or holds no number; else the set rule's sentence.
std::optional<QString> rowProblem(const SetRow& row);

// How many rows, from the top, count: those up to the one whose set decides
// a best-of-`bestOf` match (a player reaches the sets needed), or every row
// while none does. A match ends with its deciding set, so the rows after it
// are not counted nor sent, whatever they hold (a correction that leaves an
// old fourth set behind). While a row above the decision has a problem the
// decision is not known yet, and every row counts.
size_t countedRows(const std::vector<SetRow>& rows, qint64 bestOf);

// What the sheet says beside a row: its problem (to mend before saving), or,
// for a filled row after the deciding one, that it does not count; nothing
// for a blank row or a valid set that counts.
struct RowNote {
  QString text;
  bool problem = false;
  bool operator==(const RowNote&) const = default;
};
std::optional<RowNote> rowNote(const std::vector<SetRow>& rows, size_t row, qint64 bestOf);

// The sets to send: one per filled row that counts, blank rows skipped;
// nothing when a counted row has a problem or no row is filled.
std::optional<std::vector<wire::SetScore>> sheetSets(const std::vector<SetRow>& rows, qint64 bestOf);

// Whether the sheet, saved as a draft, clears the match: every row blank on
// a match that has a stored result (played or a draft). That is how a result
// is taken back, for example a semifinal that must be played again after its
// quarterfinal is corrected.
bool clearsStoredResult(const std::vector<SetRow>& rows, const wire::Match& match);
// The sets "Guardar borrador" sends: the sheet's, or none at all for a sheet
// that clears the match; nothing while it cannot be saved.
std::optional<std::vector<wire::SetScore>> draftSets(const std::vector<SetRow>& rows, const wire::Match& match);

// Sets won by each player (a set counts for player 2 unless player 1 has
// more points); 0 and 0 without sets.
struct Tally {
  int p1 = 0;
  int p2 = 0;
  bool operator==(const Tally&) const = default;
};
Tally tally(const std::optional<std::vector<wire::SetScore>>& sets);

// Whether one player has exactly the sets needed and the other fewer.
bool decided(const Tally& t, qint64 bestOf);

// "Revisa el set 2" (the first counted row with a problem, counted from 1), "Carga
// los sets jugados" (nothing filled), "Gana Ana 2-0" (a decided match), or
// "Va 1-1 en sets".
QString summaryText(const std::vector<SetRow>& rows, const QString& p1Name, const QString& p2Name, qint64 bestOf);
// The same for the sheet of `match`, whose emptied sheet says that saving it
// as a draft clears the stored result.
QString summaryText(const std::vector<SetRow>& rows, const wire::Match& match, const QString& p1Name,
                    const QString& p2Name);

// The summary line and its end that a long name never hides: the score of a
// winner line (" 2-0"); empty for the other lines.
struct SummaryLine {
  QString text;
  QString kept;
  bool operator==(const SummaryLine&) const = default;
};
SummaryLine summaryLine(const std::vector<SetRow>& rows, const wire::Match& match, const QString& p1Name,
                        const QString& p2Name);

}  // namespace quelvas::kit
