/*
 * Turns a category draft into the three things made from it: a plan of groups, bracket and match
 * counts, a Spanish sentence describing that plan, and the request body for the core. The plan is
 * the base of the sentence, while the body is built from the draft's own fields, so both must read
 * format, lengths and bracket size by the same rules. Name helpers decide what counts as blank,
 * visible or equal, and the check of a whole list of drafts rests on them. Nothing here changes a
 * draft; each result is worked out anew from its fields.
 */
#include "app/kit/category_drafts.hpp"

#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

#include "app/kit/convert.hpp"
#include "core/engine/groups/groups.hpp"
#include "core/wire/names.hpp"

namespace quelvas::kit {

namespace {

using Format = CategoryDraft::Format;

const QString kDot = QStringLiteral(" · ");

// More players than any category has: the plan stops counting there.
constexpr qint64 kMostPlayers = 1'000'000;

// The blanks a typed name loses at its ends: the Unicode space separators and
// the tab (line breaks stay).
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// A name as compared: lower-cased, canonically composed.
QString nameKey(const QString& name) { return name.toLower().normalized(QString::NormalizationForm_C); }

// The smallest power of two not below `n`, starting from `from` (at most
// 2^62, so no count can overflow it).
qint64 powerOfTwoFrom(qint64 from, qint64 n) {
  // `from` must be positive: zero doubled stays zero and the loop would not end. From 2 with n = 5
  // it goes 2, 4, 8.
  qint64 size = from;
  while (size < n && size <= std::numeric_limits<qint64>::max() / 4) size *= 2;
  return size;
}

bool oneOf(qint64 v, std::initializer_list<qint64> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

}  // namespace

// Moves both ends inwards past the blanks and copies what lies between. A name of blanks alone
// makes the ends meet and gives an empty string; blanks inside a name stay.
QString trimSpaceSeparators(const QString& s) {
  qsizetype begin = 0, end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return s.mid(begin, end - begin);
}

// Counts the graphemes that hold at least one code point drawing on its own, so a letter with its
// combining accents is one, and a name made only of invisible characters gives 0.
qsizetype visibleLetters(const QString& name) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  qsizetype n = 0;
  // toNextBoundary() gives -1 once the text is used up, which ends the loop; an empty name never
  // enters it.
  for (qsizetype at = 0, next = graphemes.toNextBoundary(); next > 0; at = next, next = graphemes.toNextBoundary()) {
    // Taken as whole code points, because a character beyond 16 bits fills two QChars and neither
    // half could be judged alone.
    const auto points = name.mid(at, next - at).toUcs4();
    if (std::any_of(points.cbegin(), points.cend(), [](char32_t c) { return wire::drawsOnItsOwn(c); })) ++n;
  }
  return n;
}

// Stores the values as given, with no range check: plan() and input() each deal with out-of-range
// numbers themselves.
CategoryDraft::CategoryDraft(QString name, qint64 maxPlayers, qint64 groupSize, Format format, qint64 bestOfGroups,
                             qint64 bestOfBracket, qint64 qualifiersPerGroup, std::optional<qint64> bracketSize,
                             bool thirdPlace)
    : name(std::move(name)),
      maxPlayers(maxPlayers),
      groupSize(groupSize),
      format(format),
      bestOfGroups(bestOfGroups),
      bestOfBracket(bestOfBracket),
      qualifiersPerGroup(qualifiersPerGroup),
      bracketSize(bracketSize),
      thirdPlace(thirdPlace) {}

// Built at the first call and shared by reference afterwards. Arguments left out here take the
// constructor's declared defaults.
const QList<CategoryDraft>& CategoryDraft::presets() {
  static const QList<CategoryDraft> list{
      CategoryDraft("Todo Competidor", 32, 4), CategoryDraft("Damas", 16, 4),    CategoryDraft("Varones", 32, 4),
      CategoryDraft("Sub-13", 16, 4),          CategoryDraft("Sub-15", 16, 4),   CategoryDraft("Sub-18", 16, 4),
      CategoryDraft("Senior", 16, 4),          CategoryDraft("Novicios", 16, 3),
  };
  return list;
}

// Names are compared exactly, so "Damas" and "damas" are different drafts here although
// sameCategoryName() matches them. A new field must be added by hand, or drafts differing only in
// it would count as equal.
bool CategoryDraft::operator==(const CategoryDraft& o) const {
  return name == o.name && maxPlayers == o.maxPlayers && groupSize == o.groupSize && format == o.format &&
         bestOfGroups == o.bestOfGroups && bestOfBracket == o.bestOfBracket &&
         qualifiersPerGroup == o.qualifiersPerGroup && bracketSize == o.bracketSize && thirdPlace == o.thirdPlace;
}

CategoryDraft::Plan CategoryDraft::plan() const {
  // The cupo planned for: 2 at the least (the draw needs two players), and a
  // bound no category reaches, so that no count can overflow.
  const qint64 players = std::clamp<qint64>(maxPlayers, 2, kMostPlayers);
  // A negative number counts as none, so the sum of qualifiers cannot fall below zero.
  const qint64 perGroup = std::max<qint64>(qualifiersPerGroup, 0);

  Plan p;
  p.format = format;
  // The groups: the draw's own planning for that many players.
  const auto planGroups = [&] {
    auto planned = groups::PlanFor(players, groupSize);
    p.groups = planned ? planned->Groups : 1;  // never fails from 2 players on
    const auto sizes = groups::sizesFor(players, p.groups);
    p.groupSize = sizes.front();  // largest first
    for (const qint64 size : sizes) {
      if (size < p.groupSize) ++p.smallerGroups;
      // Each pair of a group meets once: sizes 4, 3 and 3 give 6 + 3 + 3 = 12 matches, with two
      // smaller groups.
      p.groupMatches += size * (size - 1) / 2;
      p.qualifiers += std::min(size, perGroup);  // the first places of each table
    }
  };
  // The bracket the draw makes for `entrants`: the draft's size when the
  // core keeps one (halved while it would leave more byes than players),
  // else the smallest power of two that holds them all.
  const auto planBracket = [&](qint64 entrants) {
    // A size outside this list is treated as if none were set.
    const bool fixed = bracketSize && oneOf(*bracketSize, {4, 8, 16, 32, 64, 128});
    qint64 size = fixed ? *bracketSize : powerOfTwoFrom(2, entrants);
    // With 12 entrants a fixed 32 is halved to 16, since 12 < 16, and stays there, since 12 is not
    // below 8.
    if (fixed) {
      while (entrants < size / 2) size /= 2;
    }
    p.bracketSize = size;
    // Above zero only for a fixed size, as a computed one holds everybody. These matches are part
    // of bracketMatches too: 20 entrants for a size of 16 give 4 here and 19 there before any
    // third-place match.
    p.playInMatches = std::max<qint64>(entrants - size, 0);
    // A semifinal against a bye has no loser: the third place needs four players.
    p.thirdPlace = thirdPlace && size >= 4 && entrants >= 4;
    // Every match played sends one player home; a bye is no match.
    p.bracketMatches = std::max<qint64>(entrants - 1, 0) + (p.thirdPlace ? 1 : 0);
  };

  switch (format) {
    case Format::groupsBracket:
      planGroups();
      // Must follow planGroups(), which counts the qualifiers that enter the bracket.
      planBracket(p.qualifiers);
      p.bestOfGroups = bestOfGroups;
      p.bestOfBracket = bestOfBracket;
      break;
    case Format::singleElim:
      p.groupSize = groupSize < 3 ? 2 : groupSize;  // kept, though no group is played
      p.qualifiers = players;
      planBracket(players);
      // With a single phase both lengths carry that phase's value, as input() also does.
      p.bestOfGroups = bestOfBracket;
      p.bestOfBracket = bestOfBracket;
      break;
    case Format::roundRobin:
      planGroups();
      // planGroups() has counted qualifiers, but no bracket follows for them to enter.
      p.qualifiers = 0;
      p.bestOfGroups = bestOfGroups;
      p.bestOfBracket = bestOfGroups;
      break;
  }
  return p;
}

// Words the plan, not the raw draft. Groups of 4, 3 and 3 with two qualifiers each, no fixed size,
// best of 5 throughout and no third place read "1 grupo de 4 y 2 de 3 · clasifican 6 · llave de 8
// · al mejor de 5 · sin 3er lugar".
QString CategoryDraft::planSentence() const {
  const Plan p = plan();
  const qint64 larger = p.groups - p.smallerGroups;
  QString groups = (larger == 1 ? QStringLiteral("1 grupo") : QStringLiteral("%1 grupos").arg(larger)) +
                   QStringLiteral(" de %1").arg(p.groupSize);
  // The wording takes each smaller group to be exactly one player short of the largest.
  if (p.smallerGroups > 0) groups += QStringLiteral(" y %1 de %2").arg(p.smallerGroups).arg(p.groupSize - 1);
  const QString bracket = QStringLiteral("llave de %1").arg(p.bracketSize);
  const QString playIn = QStringLiteral("%1 de repechaje").arg(p.playInMatches);
  const auto bestOf = [](qint64 n) { return QStringLiteral("al mejor de %1").arg(n); };

  QStringList parts;
  switch (p.format) {
    case Format::groupsBracket:
      parts << groups << QStringLiteral("clasifican %1").arg(p.qualifiers) << bracket;
      if (p.playInMatches >= 1) parts << playIn;
      parts << (p.bestOfGroups == p.bestOfBracket ? bestOf(p.bestOfGroups)
                                                  : QStringLiteral("grupos al mejor de %1, llave al mejor de %2")
                                                        .arg(p.bestOfGroups)
                                                        .arg(p.bestOfBracket));
      // Only the absence is mentioned in this format, while a bracket-only category states either
      // case. A bracket of 2 has no semifinals, so nothing is said.
      if (p.bracketSize >= 4 && !p.thirdPlace) parts << QStringLiteral("sin 3er lugar");
      break;
    case Format::singleElim:
      parts << bracket;
      if (p.playInMatches >= 1) parts << playIn;
      parts << bestOf(p.bestOfBracket);
      if (p.bracketSize >= 4)
        parts << (p.thirdPlace ? QStringLiteral("con 3er lugar") : QStringLiteral("sin 3er lugar"));
      break;
    case Format::roundRobin: parts << groups << QStringLiteral("la tabla decide") << bestOf(p.bestOfGroups); break;
  }
  return parts.join(kDot);
}

// Sends the organiser's own numbers, without the bounds plan() puts on the player count or the
// halving of the bracket.
wire::CategoryBody CategoryDraft::input(bool selfRegistration, bool requiresApproval) const {
  // A length other than 3, 5 or 7 is left unset in the body instead of being sent.
  const auto bestOf = [](qint64 n) { return oneOf(n, {3, 5, 7}) ? std::optional<int64_t>(n) : std::nullopt; };
  wire::CategoryBody c;
  c.name = ss(trimSpaceSeparators(name));
  c.max_players = maxPlayers;
  c.group_size = groupSize;
  c.format = ss(rawValue(format));
  // The phase a format lacks takes the length of the one it plays: a bracket-only draft with 3 for
  // groups and 5 for the bracket sends 5 twice.
  c.best_of_groups = bestOf(format == Format::singleElim ? bestOfBracket : bestOfGroups);
  c.best_of_bracket = bestOf(format == Format::roundRobin ? bestOfGroups : bestOfBracket);
  c.qualifiers_per_group = qualifiersPerGroup;
  // The list must match the one in plan(), or the sentence would announce a bracket size that the
  // body does not carry.
  if (format != Format::roundRobin && bracketSize && oneOf(*bracketSize, {4, 8, 16, 32, 64, 128})) {
    c.bracket_size = *bracketSize;
  }
  c.third_place = format != Format::roundRobin && thirdPlace;
  c.self_registration = selfRegistration;
  c.requires_approval = requiresApproval;
  return c;
}

QString label(Format f) {
  switch (f) {
    case Format::groupsBracket: return QStringLiteral("Grupos y llave");
    case Format::singleElim: return QStringLiteral("Solo llave");
    case Format::roundRobin: return QStringLiteral("Solo grupos");
  }
  // Reached only by a value outside the enumerators, which gets an empty text.
  return {};
}

QString hint(Format f) {
  switch (f) {
    case Format::groupsBracket: return QStringLiteral("Fase de grupos y después una llave con los clasificados.");
    case Format::singleElim:
      return QStringLiteral("Eliminación directa desde el primer partido, sembrada por ranking.");
    case Format::roundRobin:
      return QStringLiteral("Todos contra todos dentro de cada grupo; la tabla es el resultado final.");
  }
  return {};
}

QString rawValue(Format f) { return qs(f); }

std::optional<Format> formatFromRaw(const QString& raw) { return wire::enumOf<Format>(ss(raw)); }

// Ignores case and the way accents are composed, but not blanks at the ends: a caller that wants
// those ignored trims first, as draftsProblem() does.
bool sameCategoryName(const QString& a, const QString& b) { return nameKey(a) == nameKey(b); }

// Reports one problem at a time, or nothing when the list is good. A nameless draft anywhere is
// reported before a repeated name, so two blank names read as nameless, not as duplicates.
std::optional<QString> draftsProblem(const QList<CategoryDraft>& drafts) {
  if (drafts.isEmpty()) return QStringLiteral("Agrega al menos una categoría.");
  QSet<QString> keys;
  for (const auto& d : drafts) {
    const QString key = nameKey(trimSpaceSeparators(d.name));
    if (visibleLetters(d.name) == 0) return QStringLiteral("Hay una categoría sin nombre.");
    keys.insert(key);
  }
  // The set keeps equal keys once: "Damas" and " DAMAS " leave 1 key for 2 drafts.
  if (keys.size() < drafts.size()) return QStringLiteral("Hay dos categorías con el mismo nombre.");
  return std::nullopt;
}

}  // namespace quelvas::kit
