#include "app/kit/set_sheet.hpp"

#include <QList>
#include <algorithm>

#include "app/kit/set_rule.hpp"

namespace quelvas::kit {

namespace {
const QString kMissing = QStringLiteral("falta un puntaje");
}

std::optional<qint64> pointsOf(const QString& text) {
  // Points run from 0 to 99: the field holds at most two digits.
  if (text.isEmpty() || text.size() > 2) return std::nullopt;
  qint64 n = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c.unicode() - u'0');
  }
  return n;
}

int setsToWin(qint64 bestOf) { return static_cast<int>((bestOf + 1) / 2); }

std::vector<SetRow> openingRows(const wire::Match& m) {
  std::vector<SetRow> rows;
  for (const auto& s : m.sets) rows.push_back({QString::number(s.p1), QString::number(s.p2)});
  while (rows.size() < static_cast<size_t>(std::max<qint64>(m.best_of, 0))) rows.push_back({});
  return rows;
}

int openingFocusRow(const wire::Match& m) {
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

std::optional<std::vector<wire::SetScore>> sheetSets(const std::vector<SetRow>& rows) {
  std::vector<wire::SetScore> sets;
  for (const auto& row : rows) {
    if (row.p1.isEmpty() && row.p2.isEmpty()) continue;
    if (rowProblem(row)) return std::nullopt;
    sets.push_back({*pointsOf(row.p1), *pointsOf(row.p2)});
  }
  if (sets.empty()) return std::nullopt;
  return sets;
}

bool clearsStoredResult(const std::vector<SetRow>& rows, const wire::Match& match) {
  if (match.status == wire::MatchStatus::pending) return false;
  return std::all_of(rows.begin(), rows.end(), [](const SetRow& r) { return r.p1.isEmpty() && r.p2.isEmpty(); });
}

std::optional<std::vector<wire::SetScore>> draftSets(const std::vector<SetRow>& rows, const wire::Match& match) {
  if (clearsStoredResult(rows, match)) return std::vector<wire::SetScore>{};
  return sheetSets(rows);
}

Tally tally(const std::optional<std::vector<wire::SetScore>>& sets) {
  Tally t;
  if (!sets) return t;
  for (const auto& s : *sets) ++(s.p1 > s.p2 ? t.p1 : t.p2);
  return t;
}

bool decided(const Tally& t, qint64 bestOf) {
  const int k = setsToWin(bestOf);
  return (t.p1 == k && t.p2 < k) || (t.p2 == k && t.p1 < k);
}

QString summaryText(const std::vector<SetRow>& rows, const QString& p1Name, const QString& p2Name, qint64 bestOf) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rowProblem(rows[i])) return QStringLiteral("Revisa el set %1").arg(i + 1);
  }
  auto sets = sheetSets(rows);
  if (!sets) return QStringLiteral("Carga los sets jugados");
  const Tally t = tally(sets);
  const int k = setsToWin(bestOf);
  // One pass of arg(): a name holding "%2" stays as written.
  auto win = [](const QString& name, int w, int l) {
    return QStringLiteral("Gana %1 %2-%3").arg(name, QString::number(w), QString::number(l));
  };
  if (t.p1 == k && t.p2 < k) return win(p1Name, t.p1, t.p2);
  if (t.p2 == k && t.p1 < k) return win(p2Name, t.p2, t.p1);
  return QStringLiteral("Va %1-%2 en sets").arg(t.p1).arg(t.p2);
}

QString summaryText(const std::vector<SetRow>& rows, const wire::Match& match, const QString& p1Name,
                    const QString& p2Name) {
  if (clearsStoredResult(rows, match)) return QStringLiteral("Planilla vacía: «Guardar borrador» borra el resultado");
  return summaryText(rows, p1Name, p2Name, match.best_of);
}

}  // namespace quelvas::kit
