/*
 * Judges the typed rows of a result sheet and derives from them the notes, the sets to send and
 * the summary line. Each row is checked by rowProblem, which reads its fields with pointsOf and
 * then asks setProblem. On top of that countedRows finds where the match was decided, and the
 * notes, sets and summary all use its answer, so they agree on which rows matter.
 */
#include "app/kit/set_sheet.hpp"

#include <QList>
#include <algorithm>

#include "app/kit/set_rule.hpp"

namespace quelvas::kit {

namespace {
const QString kMissing = QStringLiteral("falta un puntaje");

bool blank(const SetRow& row) { return row.p1.isEmpty() && row.p2.isEmpty(); }
}  // namespace

std::optional<qint64> pointsOf(const QString& text) {
  // Points run from 0 to 99: the field holds at most two digits.
  if (text.isEmpty() || text.size() > 2) return std::nullopt;
  qint64 n = 0;
  for (QChar c : text) {
    // The range is compared directly, so digits of other scripts are refused too. A character
    // outside the basic plane arrives as two QChars, and neither is in the range.
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c.unicode() - u'0');
  }
  return n;
}

// The division drops the half: best of 3, 5 and 7 give 2, 3 and 4.
int setsToWin(qint64 bestOf) { return static_cast<int>((bestOf + 1) / 2); }

std::vector<SetRow> openingRows(const wire::Match& m) {
  std::vector<SetRow> rows;
  for (const auto& s : m.sets) rows.push_back({QString::number(s.p1), QString::number(s.p2)});
  while (rows.size() < static_cast<size_t>(std::max<qint64>(m.best_of, 0))) rows.push_back({});
  return rows;
}

int openingFocusRow(const wire::Match& m) {
  // The count of stored sets is also the index of the first blank row. The max keeps a negative
  // best_of from turning into a huge size_t.
  return m.sets.size() < static_cast<size_t>(std::max<qint64>(m.best_of, 0)) ? static_cast<int>(m.sets.size()) : 0;
}

std::optional<QString> rowProblem(const SetRow& row) {
  const bool e1 = row.p1.isEmpty(), e2 = row.p2.isEmpty();
  if (e1 && e2) return std::nullopt;
  if (e1 || e2) return kMissing;
  auto a = pointsOf(row.p1), b = pointsOf(row.p2);
  if (!a || !b) return kMissing;
  return setProblem(*a, *b);
}

size_t countedRows(const std::vector<SetRow>& rows, qint64 bestOf) {
  const int needed = setsToWin(bestOf);
  int w1 = 0, w2 = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const SetRow& row = rows[i];
    if (blank(row)) continue;
    // Returning every row keeps the faulty one inside the counted range, where the callers find it
    // and refuse the sheet.
    if (rowProblem(row)) return rows.size();
    // Safe to dereference only after the check above: a row without a problem has two numbers, and
    // they are not tied.
    ++(*pointsOf(row.p1) > *pointsOf(row.p2) ? w1 : w2);
    // The result is a position in the sheet, not a number of sets: for "11-5,,11-5" in a best of 3
    // it is 3, as the blank row is included.
    if (w1 == needed || w2 == needed) return i + 1;
  }
  return rows.size();
}

std::optional<RowNote> rowNote(const std::vector<SetRow>& rows, size_t row, qint64 bestOf) {
  if (row >= rows.size() || blank(rows[row])) return std::nullopt;
  const size_t counted = countedRows(rows, bestOf);
  // Reached only when a deciding row was found, as otherwise counted is rows.size(). Testing this
  // before the row's problem keeps a faulty row after the decision from being marked as one to
  // mend.
  if (row >= counted) return RowNote{QStringLiteral("no cuenta: el partido se decidió en el set %1").arg(counted)};
  if (auto problem = rowProblem(rows[row])) return RowNote{*problem, true};
  return std::nullopt;
}

std::optional<std::vector<wire::SetScore>> sheetSets(const std::vector<SetRow>& rows, qint64 bestOf) {
  std::vector<wire::SetScore> sets;
  const size_t counted = countedRows(rows, bestOf);
  for (size_t i = 0; i < counted; ++i) {
    const SetRow& row = rows[i];
    if (blank(row)) continue;
    if (rowProblem(row)) return std::nullopt;
    sets.push_back({*pointsOf(row.p1), *pointsOf(row.p2)});
  }
  // An empty sheet gives nothing rather than an empty list, because draftSets uses the empty list
  // to say that the match is cleared.
  if (sets.empty()) return std::nullopt;
  return sets;
}

bool clearsStoredResult(const std::vector<SetRow>& rows, const wire::Match& match) {
  if (match.status == wire::MatchStatus::pending) return false;
  // Also true when there are no rows at all.
  return std::all_of(rows.begin(), rows.end(), blank);
}

std::optional<std::vector<wire::SetScore>> draftSets(const std::vector<SetRow>& rows, const wire::Match& match) {
  if (clearsStoredResult(rows, match)) return std::vector<wire::SetScore>{};
  return sheetSets(rows, match.best_of);
}

Tally tally(const std::optional<std::vector<wire::SetScore>>& sets) {
  Tally t;
  if (!sets) return t;
  for (const auto& s : *sets) ++(s.p1 > s.p2 ? t.p1 : t.p2);
  return t;
}

bool decided(const Tally& t, qint64 bestOf) {
  const int k = setsToWin(bestOf);
  // More sets than needed is not a decision: 3-0 in a best of 3, where k is 2, gives false.
  return (t.p1 == k && t.p2 < k) || (t.p2 == k && t.p1 < k);
}

namespace {

SummaryLine summaryOf(const std::vector<SetRow>& rows, const QString& p1Name, const QString& p2Name, qint64 bestOf) {
  // Rows after the deciding one are not judged: they do not count.
  const size_t counted = countedRows(rows, bestOf);
  // Looked for first because sheetSets returns nothing both for a faulty row and for an empty
  // sheet, and the two need different lines.
  for (size_t i = 0; i < counted; ++i) {
    if (rowProblem(rows[i])) return {QStringLiteral("Revisa el set %1").arg(i + 1), {}};
  }
  auto sets = sheetSets(rows, bestOf);
  if (!sets) return {QStringLiteral("Carga los sets jugados"), {}};
  const Tally t = tally(sets);
  const int k = setsToWin(bestOf);
  // The name as written (no pass of arg() over it: a name holding "%2"
  // stays), the score after it.
  auto win = [](const QString& name, int w, int l) {
    const QString score = QStringLiteral(" %1-%2").arg(w).arg(l);
    return SummaryLine{QStringLiteral("Gana ") + name + score, score};
  };
  // The winner's sets go first, so a 0-2 for player 2 reads "2-0" after that name.
  if (t.p1 == k && t.p2 < k) return win(p1Name, t.p1, t.p2);
  if (t.p2 == k && t.p1 < k) return win(p2Name, t.p2, t.p1);
  return {QStringLiteral("Va %1-%2 en sets").arg(t.p1).arg(t.p2), {}};
}

}  // namespace

QString summaryText(const std::vector<SetRow>& rows, const QString& p1Name, const QString& p2Name, qint64 bestOf) {
  return summaryOf(rows, p1Name, p2Name, bestOf).text;
}

SummaryLine summaryLine(const std::vector<SetRow>& rows, const wire::Match& match, const QString& p1Name,
                        const QString& p2Name) {
  // Must come before summaryOf, which would ask for the played sets on the same blank rows.
  if (clearsStoredResult(rows, match)) {
    return {QStringLiteral("Planilla vacía: «Guardar borrador» borra el resultado"), {}};
  }
  return summaryOf(rows, p1Name, p2Name, match.best_of);
}

QString summaryText(const std::vector<SetRow>& rows, const wire::Match& match, const QString& p1Name,
                    const QString& p2Name) {
  return summaryLine(rows, match, p1Name, p2Name).text;
}

}  // namespace quelvas::kit
