#pragma once
// The sheet that gives every match of one round of one category a table and,
// when wanted, a start time, in one step: the round's matches are laid over a
// run of tables and time slots ("Repartir"), each can be changed by hand, and
// the whole round is sent to the core in one request.
//
//   auto* sheet = new ScheduleRoundSheet(desk.categories, model, this);
//   connect(sheet, &ScheduleRoundSheet::saved, this, [this] { load(); });
//   sheet->open();
//
// The times shown and picked are Santiago's, whatever the computer's zone
// ("Desde las 10:00" is 10:00 in Santiago, on Santiago's day); what is sent
// are instants. A save runs to its end even when the sheet is closed meanwhile.
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimeEdit>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/kit/app_model.hpp"
#include "app/kit/newest_load.hpp"
#include "app/kit/round_options.hpp"
#include "app/kit/round_plan.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

// The rows of the round being scheduled: the match, its table ("Mesa 3") and
// its time ("10:25" in Santiago, or "sin hora").
class RoundRows : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct Row {
    wire::Match match;
    qint64 table = 1;
    std::optional<QDateTime> at;
  };
  enum Column { matchColumn, tableColumn, timeColumn, columnCount_ };

  using QAbstractTableModel::QAbstractTableModel;

  // A new round: every row replaced.
  void setRows(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return rows_; }
  // Gives each row the table and time of its position in `plan`.
  void lay(const kit::RoundPlan& plan);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the text shown; EditRole: the table (integer) or the time
  // of day in Santiago (QTime; none without a time).
  QVariant data(const QModelIndex& index, int role) const override;
  // EditRole: a table (kept within 1 to 999), or a time of day in Santiago
  // for a row that has a time (its day in Santiago stays).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<Row> rows_;
};

// Paints a row's table as a stepper and its time as a time field (or "sin
// hora" in inkFaint); the stepper's arrows step the table at once, and a
// click on a field opens its editor.
class RoundRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit RoundRowDelegate(QObject* parent = nullptr);
  ~RoundRowDelegate() override;
  // The height of a row: a field and a small margin.
  int rowHeight() const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  // Where a text stands in a cell.
  static QRect textRect(const QStyleOptionViewItem& option);
  // Where a field of its natural size stands in a cell (right-aligned).
  QRect fieldRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  QSpinBox* tableSample_;
  QTimeEdit* timeSample_;
};

class ScheduleRoundSheet : public Sheet {
  Q_OBJECT

 public:
  // `categories`: the tournament's, in the desk's order.
  ScheduleRoundSheet(const std::vector<wire::Category>& categories, kit::AppModel& model, QWidget* parent = nullptr);

  // Lays every row out by the settings of "Repartir".
  void distribute();
  // Sends every row in one request; on success saved() comes, then the sheet
  // closes.
  QCoro::Task<> save();

  // The round chosen: its key among the category's rounds, if any.
  const std::optional<QString>& roundKey() const { return roundKey_; }
  RoundRows* rows() const { return rows_; }

  ErrorBanner* banner() const { return banner_; }
  QPushButton* saveButton() const { return save_; }
  ChangeWords changeWords() const override;

 signals:
  // The round's options were reloaded (or the reload failed).
  void roundsLoaded();
  // A save succeeded; the sheet closes right after.
  void saved();
  // A save failed (its text is in the banner).
  void saveFailed();

 private:
  QCoro::Task<> reloadRounds();
  void rebuildRows();
  void refresh();
  void busyChanged() override { refresh(); }
  // A save whose answer was late ended.
  void lateEnded(const LateEnd& end) override;
  void fit();

  kit::AppModel& model_;
  QComboBox* categoryPicker_;
  QComboBox* roundPicker_;
  QCheckBox* withTime_;
  QTimeEdit* start_;
  QSpinBox* firstTable_;
  QSpinBox* tables_;
  QSpinBox* minutes_;
  QPushButton* distribute_;
  RoundRows* rows_;
  QTableView* view_;
  QLabel* empty_;
  ErrorBanner* banner_;
  QPushButton* cancel_;
  QPushButton* save_;

  std::optional<QString> categoryID_;
  QList<kit::RoundOption> rounds_;
  std::optional<QString> roundKey_;
  QDate today_;  // Santiago's day when the sheet opened: the start time's day
  std::optional<QString> error_;
  bool roundsFailed_ = false;  // error_ is the rounds' failed load: "Reintentar" loads again
  kit::NewestLoad loads_;
};

}  // namespace quelvas::ui
