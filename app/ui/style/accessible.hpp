#pragma once
// What the keyboard and assistive technology (a screen reader, through the
// accessibility tree) reach of the parts the screens paint themselves:
//
// - ButtonRowList: a list view whose painted rows carry buttons. The
//   keyboard is on one button of the current row (Left and Right move it,
//   Return, Enter or Space press it), and every row is an accessible list
//   item that offers its enabled buttons as actions and names each button
//   with whether it can be pressed now; taking the focus, the list is heard
//   by its current row. The rows' interfaces are made only
//   when assistive technology asks for them, so a long list stays one view.
// - popupMenu(): drop-down and context menus that assistive technology finds
//   among the application's windows while they are open.
// - AccessibleParts: the interfaces of the parts of one painted widget.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHash>
#include <QListView>
#include <QMenu>
#include <functional>

namespace quelvas::ui {

// Installs what the application's accessibility needs before any of it is
// asked for: open popup menus among the application's children. Called by
// main() and by the screens that open menus; runs once.
void installAccessibility();

// A drop-down or context menu of `owner`. It has no parent widget, so that
// while it is open it stands in the accessibility tree as one of the
// application's windows (a popup child of a widget is in no one's list of
// children); it is deleted with `owner`.
QMenu* popupMenu(QObject* owner);

// How a row's accessible text names one of its buttons: its name, and
// "no disponible" while it cannot be pressed.
QString buttonPhrase(const QString& name, bool enabled);

// Tells assistive technology that the keyboard is on part `child` of `w`
// (the index of a child of its interface; nothing when negative).
void announceFocusedPart(QWidget* w, int child);
// The same for a widget that has just taken the focus: its own focus event
// goes out after its focusInEvent and would be the last word, so the part is
// announced once that is done (the part `child` gives then, while `w` still
// has the focus).
void announceFocusedPartOnFocusIn(QWidget* w, std::function<int()> child);

// The interfaces of the parts of one widget (rows, cells) that are not
// objects of their own: made on demand, kept by key, deleted by clear() (the
// parts changed) and with this.
class AccessibleParts {
 public:
  AccessibleParts() = default;
  AccessibleParts(const AccessibleParts&) = delete;
  AccessibleParts& operator=(const AccessibleParts&) = delete;
  ~AccessibleParts() { clear(); }
  QAccessibleInterface* get(int key, const std::function<QAccessibleInterface*()>& make);
  void clear();
  bool isEmpty() const { return ids_.isEmpty(); }

 private:
  QHash<int, QAccessible::Id> ids_;
};

// A delegate that paints buttons in its rows.
class RowButtons {
 public:
  struct Button {
    QString name;
    bool enabled = true;
  };
  virtual ~RowButtons() = default;
  // The buttons of a row, in the order they stand.
  virtual QList<Button> rowButtons(const QModelIndex& index) const = 0;
  // Does what button `n` of the row does when pressed (it is enabled).
  virtual void pressRowButton(const QModelIndex& index, int n) = 0;
};

// A list whose item delegate is a RowButtons (any other delegate: rows
// without buttons).
class ButtonRowList : public QListView {
  Q_OBJECT

 public:
  explicit ButtonRowList(QWidget* parent = nullptr);
  ~ButtonRowList() override;

  void setModel(QAbstractItemModel* model) override;

  QList<RowButtons::Button> buttons(int row) const;
  // Presses button `n` of `row` when it exists and is enabled; whether it did.
  bool press(int row, int n);
  // The button of the current row the keyboard is on.
  int keyButton() const { return keyButton_; }
  // The row's accessible text: what the row shows (its AccessibleTextRole),
  // then each button by buttonPhrase().
  QString rowText(int row) const;
  // Whether the keyboard focus is on this row.
  bool rowHasFocus(int row) const;
  // The accessible interface of a row.
  QAccessibleInterface* rowInterface(int row) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  RowButtons* rowButtons() const;
  void setKeyButton(int n);
  int keyButton_ = 0;
  mutable AccessibleParts rows_;
};

// Paints the keyboard's focus ring around a painted button.
void paintFocusRing(QPainter* p, const QRect& button);

}  // namespace quelvas::ui
