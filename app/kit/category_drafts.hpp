#pragma once
// The settings of one category while a new tournament is still being written:
// the draft, its presets and option lists, the structure a full category
// would get (worked out with the draw's own planning, so that the groups,
// qualifiers, bracket and matches are those the core will make), that
// structure in one Spanish sentence, and the draft as the API's category
// input.
#include <QList>
#include <QString>
#include <QUuid>
#include <QtGlobal>
#include <array>
#include <optional>

#include "core/wire/records.hpp"

namespace quelvas::kit {

struct CategoryDraft {
  // How the category is played.
  using Format = wire::Format;
  static constexpr std::array<Format, 3> allFormats{Format::groupsBracket, Format::singleElim, Format::roundRobin};

  // The structure a full category would get: the groups as the draw plans
  // them for the cupo, the bracket as the draw makes it for the qualifiers.
  struct Plan {
    Format format = Format::groupsBracket;
    qint64 groups = 0;          // 0 for the bracket alone
    qint64 groupSize = 0;       // the largest group's size (the draw evens them out)
    qint64 smallerGroups = 0;   // groups of one player fewer than groupSize
    qint64 qualifiers = 0;      // players entering the bracket; 0 for groups alone
    qint64 bracketSize = 0;     // 0 for groups alone
    qint64 groupMatches = 0;    // every pair of each group once
    qint64 playInMatches = 0;   // entrants beyond the bracket size
    qint64 bracketMatches = 0;  // the ones played: play-in and third place included, byes not
    bool thirdPlace = false;    // a third-place match is played
    qint64 bestOfGroups = 0;
    qint64 bestOfBracket = 0;

    // Group matches plus bracket matches (the play-in is already in the latter).
    qint64 totalMatches() const { return groupMatches + bracketMatches; }
    bool operator==(const Plan&) const = default;
  };

  // The values the category editor offers.
  static constexpr std::array<qint64, 5> maxPlayerOptions{8, 12, 16, 24, 32};
  static constexpr std::array<qint64, 2> groupSizeOptions{3, 4};
  static constexpr std::array<qint64, 3> bestOfOptions{3, 5, 7};
  static constexpr std::array<qint64, 4> bracketSizeOptions{8, 16, 32, 64};
  static constexpr std::array<qint64, 4> qualifiersOptions{1, 2, 3, 4};

  // The eight usual categories, in order ("Todo Competidor", "Damas", ...).
  // Made on first use; each keeps its id for the rest of the run.
  static const QList<CategoryDraft>& presets();

  // A blank draft: no name, the usual settings.
  CategoryDraft() = default;
  // A draft with every setting; those left out take the usual values.
  explicit CategoryDraft(QString name, qint64 maxPlayers = 16, qint64 groupSize = 4,
                         Format format = Format::groupsBracket, qint64 bestOfGroups = 5, qint64 bestOfBracket = 5,
                         qint64 qualifiersPerGroup = 2, std::optional<qint64> bracketSize = std::nullopt,
                         bool thirdPlace = true);

  // The settings, unchecked: the editor keeps them within its options, and
  // plan() and input() say how other values are treated. Every new draft gets
  // a fresh id.
  QUuid id = QUuid::createUuid();  // identity in lists; not sent, not compared
  QString name;
  qint64 maxPlayers = 16;
  qint64 groupSize = 4;
  Format format = Format::groupsBracket;
  qint64 bestOfGroups = 5;
  qint64 bestOfBracket = 5;
  qint64 qualifiersPerGroup = 2;
  std::optional<qint64> bracketSize;  // nothing: automatic
  bool thirdPlace = true;

  // Equal settings; the id takes no part.
  bool operator==(const CategoryDraft& o) const;

  Plan plan() const;
  // The plan in one line: "8 grupos de 4 · clasifican 16 · llave de 16 · al
  // mejor de 5"; groups of two sizes read "1 grupo de 4 y 3 de 3".
  QString planSentence() const;
  // The draft as one category of a new tournament.
  wire::CategoryBody input(bool selfRegistration, bool requiresApproval) const;
};

// The format's name in the editor ("Grupos y llave", "Solo llave", "Solo grupos").
QString label(CategoryDraft::Format f);
// One sentence that explains the format.
QString hint(CategoryDraft::Format f);
// The format as the API writes it ("groups_bracket", ...): also its id.
QString rawValue(CategoryDraft::Format f);
// The format of an API text; nothing for any other text.
std::optional<CategoryDraft::Format> formatFromRaw(const QString& raw);

// Whether two category names are the same once both are lower-cased
// (Unicode default case mapping), with canonically equivalent forms equal
// ("é" as one character or as "e" and an accent). Nothing is trimmed: this is
// how a preset chip finds its drafts.
bool sameCategoryName(const QString& a, const QString& b);

// A typed name without the blanks at its ends: the Unicode space separators
// and the tab (line breaks stay).
QString trimSpaceSeparators(const QString& s);
// The letters of a one-line name that show: its user-perceived characters
// that hold something drawn on its own. Spaces and the characters that draw
// nothing (U+200B, U+200C, U+200D, U+2060, U+FEFF, the braille blank U+2800
// and the other format and default-ignorable characters) are not counted, nor
// a combining mark with no base to sit on, by the core's own rule; an emoji
// sequence with its joiners is one letter, "e" with its accent another.
qsizetype visibleLetters(const QString& name);

// The categories' part of the new-tournament form's check: no category, a
// category without a name, or two with the same name (compared with blanks
// at the ends removed, lower-cased, canonically equivalent forms equal).
std::optional<QString> draftsProblem(const QList<CategoryDraft>& drafts);

}  // namespace quelvas::kit
