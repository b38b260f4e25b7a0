#pragma once
// The one list model of the application: records identified by their `id`,
// in the order given. setRows() brings the model to a new list with the
// fewest changes: rows whose record left are removed (in runs), new records
// are inserted (in runs), moved ones are moved, and a kept row whose record
// changed gets dataChanged. Views keep their scroll position and selection,
// and a reload that changes one record repaints one row.
//
// The model answers kKeyRole with the record's id; every other role is asked
// of the `Data` function given at construction, so a painted row can keep its
// look in roles of its own:
//
//   auto* model = new KeyedListModel<wire::Player>(displayText<wire::Player>(nameOf), this);
//   model->setRows(std::move(players));
#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <algorithm>
#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/ui/style/accessible.hpp"

namespace quelvas::ui {

// The role whose data is the row's key.
inline constexpr int kKeyRole = Qt::UserRole + 1;

// A record a keyed list can hold: identified by a text `id`, compared whole
// to tell a changed row.
template <class T>
concept Keyed = std::equality_comparable<T> && requires(const T& r) {
  { r.id } -> std::convertible_to<const std::string&>;
};

template <Keyed T>
class KeyedListModel : public QAbstractListModel {
 public:
  // A row's data for a role (kKeyRole is answered by the model).
  using Data = std::function<QVariant(const T&, int role)>;
  using Flags = std::function<Qt::ItemFlags(const T&)>;

  explicit KeyedListModel(Data data, QObject* parent = nullptr)
      : QAbstractListModel(parent), data_(std::move(data)) {}

  // Which rows can be selected (default: all enabled and selectable).
  void setFlags(Flags f) { flags_ = std::move(f); }
  // Tells the views that every row may draw differently (a rule outside
  // the records changed).
  void refreshAll() {
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || i.row() >= rowCount()) return {};
    const T& r = at(i.row());
    if (role == kKeyRole) return QString::fromStdString(r.id);
    return data_(r, role);
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    if (!i.isValid()) return Qt::NoItemFlags;
    if (flags_) return flags_(at(i.row()));
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  bool isEmpty() const { return rows_.empty(); }
  const T& at(int row) const { return rows_[static_cast<size_t>(row)]; }
  const std::vector<T>& rows() const { return rows_; }
  // The row of a key, or -1.
  int find(std::string_view key) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == key) return static_cast<int>(i);
    }
    return -1;
  }
  int find(const QString& key) const { return find(key.toStdString()); }

  void setRows(std::vector<T> next) {
    // 1. Rows whose record is gone, removed in runs from the end.
    std::unordered_set<std::string_view> wanted;
    wanted.reserve(next.size());
    for (const T& r : next) wanted.insert(r.id);
    for (int end = rowCount(); end > 0;) {
      if (wanted.contains(rows_[static_cast<size_t>(end - 1)].id)) {
        --end;
        continue;
      }
      int first = end - 1;
      while (first > 0 && !wanted.contains(rows_[static_cast<size_t>(first - 1)].id)) --first;
      beginRemoveRows({}, first, end - 1);
      rows_.erase(rows_.begin() + first, rows_.begin() + end);
      endRemoveRows();
      end = first;
    }
    wanted.clear();  // its keys point into `next`, whose records move below
    // 2. Walk the new order: keep, insert a run of new ones, or move a held
    // one up; then update the row if its record changed. Rows [0, i) are final.
    std::unordered_set<std::string> held;
    held.reserve(rows_.size());
    for (const T& r : rows_) held.insert(r.id);
    for (size_t i = 0; i < next.size(); ++i) {
      const int row = static_cast<int>(i);
      if (!(i < rows_.size() && rows_[i].id == next[i].id)) {
        if (!held.contains(next[i].id)) {
          size_t end = i + 1;
          while (end < next.size() && !held.contains(next[end].id)) ++end;
          beginInsertRows({}, row, static_cast<int>(end) - 1);
          rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(next.begin() + i),
                       std::make_move_iterator(next.begin() + end));
          endInsertRows();
          i = end - 1;
          continue;
        }
        size_t from = i + 1;
        while (rows_[from].id != next[i].id) ++from;
        beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, row);
        std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.begin() + static_cast<std::ptrdiff_t>(from),
                    rows_.begin() + static_cast<std::ptrdiff_t>(from) + 1);
        endMoveRows();
      }
      if (!(rows_[i] == next[i])) {
        rows_[i] = std::move(next[i]);
        emit dataChanged(index(row), index(row));
      }
    }
  }

 private:
  Data data_;
  Flags flags_;
  std::vector<T> rows_;
};

// A Data function answering the display and accessible text of a row.
template <Keyed T>
typename KeyedListModel<T>::Data displayText(std::function<QString(const T&)> text) {
  return [text = std::move(text)](const T& r, int role) -> QVariant {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return text(r);
    return {};
  };
}

// A list view as tall as its rows (it lives inside a scrolled screen): no
// frame, no scroll bars, transparent. Buttons its delegate paints are reached
// as a ButtonRowList's.
class FittedListView : public ButtonRowList {
 public:
  explicit FittedListView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  void fit();
};

}  // namespace quelvas::ui
