#pragma once
// The categories step of the new-tournament form: the drafts being written,
// the preset chips that add and take out the usual categories, and the
// editor of one draft with its plan line. The form owns the list; chips and
// editors read it and write every change straight back into it.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QToolButton>
#include <QUuid>
#include <functional>

#include "app/kit/category_drafts.hpp"
#include "app/ui/style/segmented.hpp"

namespace quelvas::ui {

// The form's list of drafts as something to watch.
class DraftList : public QObject {
  Q_OBJECT

 public:
  // `drafts` is the form's own list; it must outlive this.
  explicit DraftList(QList<kit::CategoryDraft>& drafts, QObject* parent = nullptr);

  const QList<kit::CategoryDraft>& drafts() const { return drafts_; }
  // The draft with that id, or nullptr.
  const kit::CategoryDraft* find(const QUuid& id) const;

  void append(kit::CategoryDraft draft);
  // Takes out every draft for which `which` holds; the others keep their order.
  void removeIf(const std::function<bool(const kit::CategoryDraft&)>& which);
  void edit(const QUuid& id, const std::function<void(kit::CategoryDraft&)>& change);

 signals:
  // Drafts were added or removed.
  void membersChanged();
  // Anything changed (members or a draft's settings).
  void changed();

 private:
  QList<kit::CategoryDraft>& drafts_;
};

// A capsule button: brand fill when on, surface2 with a border when off,
// drawn at 70 % opacity while pressed.
class ChipButton : public QAbstractButton {
  Q_OBJECT

 public:
  ChipButton(const QString& text, QString symbol, QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return on_; }
  // The symbol beside the text ("plus", "checkmark", "pencil").
  void setSymbol(const QString& symbol);
  const QString& symbolName() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString symbol_;
  bool on_ = false;
};

// One chip per preset and a last "Otra…": a chip that is off adds its
// category, one that is on takes out every draft of that name; "Otra…" adds a
// blank draft.
class PresetChips : public QWidget {
  Q_OBJECT

 public:
  explicit PresetChips(DraftList& drafts, QWidget* parent = nullptr);
  // The preset chips in the presets' order.
  const QList<ChipButton*>& chips() const { return chips_; }
  ChipButton* otherChip() const { return other_; }

 private:
  void refresh();
  DraftList& drafts_;
  QList<ChipButton*> chips_;
  ChipButton* other_;
};

// The editor of one draft: its name and remove button, the settings its
// format uses, and the plan line of a full category.
class CategoryEditor : public QWidget {
  Q_OBJECT

 public:
  CategoryEditor(DraftList& drafts, QUuid id, QWidget* parent = nullptr);
  const QUuid& draftID() const { return id_; }

  QLineEdit* nameField() const { return name_; }
  QToolButton* removeButton() const { return remove_; }
  QComboBox* maxPlayersPicker() const { return maxPlayers_; }
  Segmented* groupSizePicker() const { return groupSize_; }
  Segmented* formatPicker() const { return format_; }
  QComboBox* bestOfGroupsPicker() const { return bestOfGroups_; }
  QComboBox* bestOfBracketPicker() const { return bestOfBracket_; }
  QComboBox* qualifiersPicker() const { return qualifiers_; }
  QComboBox* bracketPicker() const { return bracket_; }
  QCheckBox* thirdPlaceToggle() const { return thirdPlace_; }
  QLabel* planLine() const { return plan_; }
  // The captions of the settings shown now ("Cupo", "Grupos de", ...), in no
  // particular order.
  QStringList shownLabels() const;

 signals:
  void removeRequested();

 protected:
  // A hairline above each editor parts it from what comes before.
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  void change(const std::function<void(kit::CategoryDraft&)>& edit);

  DraftList& drafts_;
  QUuid id_;
  QLineEdit* name_;
  QToolButton* remove_;
  QComboBox* maxPlayers_;
  Segmented* groupSize_;
  Segmented* format_;
  QComboBox* bestOfGroups_;
  QComboBox* bestOfBracket_;
  QComboBox* qualifiers_;
  QComboBox* bracket_;
  QCheckBox* thirdPlace_;
  QLabel* plan_;
  QWidget* groupSizeCell_;
  QLabel* bestOfGroupsLabel_;
  QWidget* bestOfGroupsCell_;
  QLabel* bestOfBracketLabel_;
  QWidget* bestOfBracketCell_;
  QWidget* qualifiersCell_;
  QWidget* bracketRow_;
};

}  // namespace quelvas::ui
