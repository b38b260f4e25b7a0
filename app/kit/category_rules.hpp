#pragma once
// The rules of the category screen that need no widget: which tabs a format
// shows, what a category's play allows now, the summary's tiles and
// next-step buttons, the players tab's lists,
// the new player's name and ranking, and what a bracket card shows.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/wire/records.hpp"

namespace quelvas::kit {

// ---- tabs ----

enum class CategoryTab { summary, players, groups, standings, bracket, matches };

// "Resumen", "Jugadores", "Grupos", "Posiciones", "Llave", "Partidos".
QString tabLabel(CategoryTab tab);
// The tabs a category's format shows, in order; every tab while no category
// is loaded or it has no format.
QList<CategoryTab> visibleTabs(const wire::Category* category);

// ---- what a category allows ----

// Why a category's play is frozen: it is closed, or its tournament is
// finished or archived (the tournament first: reopening the category alone
// would not be enough).
enum class Frozen { open, categoryClosed, tournamentFinished };

// What a category's play takes now, and why not. Every screen that offers a
// change of the play asks this, worked out once per category
// (categoryAllows), and offers only what it allows. Made by default, it
// allows everything (a category not read yet).
struct CategoryAllows {
  bool results = true;        // enter, correct or clear a match's result
  bool swaps = true;          // swap the players of a bracket match
  bool draw = true;           // draw the groups (again), make or remake the bracket
  bool schedule = true;       // give its matches a table or a time
  bool reset = true;          // erase its groups and bracket
  bool registrations = true;  // approve, reject or remove a registration
  Frozen frozen = Frozen::open;
  // What the lock says, in the core's own words, and the button that
  // unfreezes it ("Reabrir categoría" or "Volver a poner en juego"); both
  // empty while open.
  QString reason;
  QString unfreezeLabel;
  bool isFrozen() const { return frozen != Frozen::open; }
  bool operator==(const CategoryAllows&) const = default;
};
CategoryAllows categoryAllows(const wire::Category* category, std::optional<wire::TournamentStatus> tournament);

// ---- summary ----

struct StatTile {
  QString title;
  QString value;
  bool operator==(const StatTile&) const = default;
};
// "Inscritos" always, then "Por aprobar", "Partidos de grupo" and "Partidos
// de llave" when they have something to count.
QList<StatTile> statTiles(const wire::Category& category);

// What the next step's button does.
enum class StepAction { none, goPlayers, generateGroups, goGroups, generateBracket, goBracket, closeCategory };
struct StepButton {
  QString caption;  // empty: no button
  StepAction action = StepAction::none;
  bool operator==(const StepButton&) const = default;
};
// A step that draws the groups or makes the bracket has no button while the
// category does not allow drawing.
StepButton stepButton(std::optional<wire::NextStepKey> key, const CategoryAllows& allows = {});

// One line of the final placement.
struct PlacementRow {
  int64_t place = 0;
  QString name;     // "—" without a player
  QString reached;  // the stage reached, in Spanish (stageLabel)
  QString id() const { return QString::number(place) + u'-' + name; }
  bool operator==(const PlacementRow&) const = default;
};
// The placement's lines; a player who went out in the bracket is named by
// the title of the round they lost, as the bracket (when given) shows it.
QList<PlacementRow> placementRows(const wire::Placement& placement, const wire::Bracket* bracket = nullptr);

// Every match of a category: the groups' in order, then the bracket's, round
// by round as listed.
std::vector<wire::Match> allMatches(const std::vector<wire::Group>& groups, const wire::Bracket* bracket);

// The names of the categories not yet finished, in the given order: what
// finishing the tournament asks about.
QStringList unfinishedCategories(const std::vector<wire::Category>& categories);

// ---- players ----

// The pending registrations, in the core's order.
std::vector<wire::Registration> pendingRegistrations(const std::vector<wire::Registration>& all);
// The approved registrations by seed (none counts as 999), ties in the
// core's order.
std::vector<wire::Registration> approvedRegistrations(const std::vector<wire::Registration>& all);
// The players with a registration that is not rejected.
QSet<QString> enrolledIDs(const std::vector<wire::Registration>& all);
// "Club · 1200 pts", or "1200 pts" without a club.
QString playerDetail(const wire::Player& p);
// "Inscribir 3", or "Inscribir" with nothing selected.
QString enrollCaption(qsizetype selected);
// The chosen players named in one line: "Ana", "Ana y Luis", "Ana, Luis y
// Rosa".
QString namesLine(const QStringList& names);

// Removing a registration whose player already plays (is in a group or in
// the bracket) or whose category is finished asks first: why, as the
// question says it ("Ya está en un grupo."); empty when it goes at once.
QString removalReason(const wire::Registration& r, const wire::Category* category,
                      const std::vector<wire::Group>& groups, const wire::Bracket* bracket);

// The name as sent: white space (blanks, tabs and the other space
// separators, not line breaks) removed at both ends.
QString trimmedName(const QString& name);
// Whether "Crear ficha" may send: a name of at least 3 letters that show
// (visibleLetters).
bool canCreatePlayer(const QString& name);
// The ranking field's text as a whole number (Chilean grouping or plain
// digits, blanks around ignored); nothing when it does not read as one.
std::optional<int64_t> readRanking(const QString& text);
// The ranking as the field writes it.
QString rankingText(int64_t points);

// ---- groups and bracket ----

// The group's played matches (status "played").
int playedMatches(const wire::Group& group);

bool bothPlayers(const wire::Match& m);
// Whether the slot's player is the match's winner.
bool isWinner(const wire::Match& m, const wire::Slot& slot);
// A round's column title: its label, else "Ronda " and its number.
QString roundTitle(const wire::BracketRound& round);

// How a generated bracket stands against the groups: the players the
// standings qualify who are not among the bracket's entrants, the entrants
// the standings no longer qualify (names, standings and bracket order), and
// the qualifiers whose place in their group is no longer the one the bracket
// seeded them by ("Ana Ruiz es ahora 1º del Grupo B", standings order). The
// entrants are the players in the places filled at generation (a group's
// qualifier or a seed), not those moved on by results; byes hold nobody.
struct BracketDrift {
  QStringList missing;
  QStringList extra;
  QStringList moved;
  bool any() const { return !missing.isEmpty() || !extra.isEmpty() || !moved.isEmpty(); }
  bool operator==(const BracketDrift&) const = default;
};
// Nothing to say without a bracket, without groups, or while a group result
// is missing: the qualifiers are not settled then, and a bracket cannot be
// made again until they are.
//
// A place in the bracket stands for a seed: the group winners first, in the
// groups' order, then the seconds, and so on. The bracket keeps group mates
// apart by moving qualifiers only among the places of their tier of seeds
// (seed 1; 2; 3–4; 5–8; …), and the first and the second of a group are
// never in one tier: so a qualifier has moved when the tier of his seed now
// is not the tier of the place he holds. Whose side of a match is first
// does not count ("Invertir jugadores" changes it).
BracketDrift bracketDrift(const wire::Standings* standings, const wire::Bracket* bracket);
// What the category's summary and bracket tab say of a drift: a heading and
// who is in and out, and who moved within a group.
QString bracketDriftTitle();
QString bracketDriftDetail(const BracketDrift& drift);

}  // namespace quelvas::kit
