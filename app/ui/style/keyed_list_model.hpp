#pragma once
// A list model of records identified by a key. setRows() brings the model to
// a new list with the fewest changes: rows whose key left are removed, new
// keys are inserted, moved keys are moved, and a kept row whose record
// changed gets dataChanged. Views keep their scroll position and selection.
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "core/wire/json.hpp"

namespace quelvas::ui {

// The role whose data is the row's key.
inline constexpr int kKeyRole = Qt::UserRole + 1;

template <class T>
class KeyedListModel : public QAbstractListModel {
 public:
  using Key = std::function<QString(const T&)>;
  using Text = std::function<QString(const T&)>;
  using Flags = std::function<Qt::ItemFlags(const T&)>;

  // `text` gives the row's display (and accessible) text.
  KeyedListModel(Key key, Text text, QObject* parent = nullptr)
      : QAbstractListModel(parent), key_(std::move(key)), text_(std::move(text)) {}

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
    const T& r = rows_[static_cast<size_t>(i.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return text_(r);
    if (role == kKeyRole) return key_(r);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    if (!i.isValid()) return Qt::NoItemFlags;
    if (flags_) return flags_(at(i.row()));
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  const T& at(int row) const { return rows_[static_cast<size_t>(row)]; }
  const std::vector<T>& rows() const { return rows_; }
  // The row of a key, or -1.
  int find(const QString& key) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (key_(rows_[i]) == key) return static_cast<int>(i);
    }
    return -1;
  }

  void setRows(std::vector<T> next) {
    QHash<QString, int> wanted;
    for (size_t i = 0; i < next.size(); ++i) wanted.insert(key_(next[i]), static_cast<int>(i));
    // Rows whose key left, from the end so the rows above keep their place.
    for (int i = rowCount() - 1; i >= 0; --i) {
      if (wanted.contains(key_(rows_[static_cast<size_t>(i)]))) continue;
      int first = i;
      while (first > 0 && !wanted.contains(key_(rows_[static_cast<size_t>(first - 1)]))) --first;
      beginRemoveRows({}, first, i);
      rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
      endRemoveRows();
      i = first;
    }
    // Then row by row: keep, move up, or insert.
    for (int i = 0; i < static_cast<int>(next.size()); ++i) {
      const T& want = next[static_cast<size_t>(i)];
      QString k = key_(want);
      if (i < rowCount() && key_(rows_[static_cast<size_t>(i)]) == k) {
        if (!same(rows_[static_cast<size_t>(i)], want)) {
          rows_[static_cast<size_t>(i)] = want;
          emit dataChanged(index(i), index(i));
        }
        continue;
      }
      int from = -1;
      for (int j = i + 1; j < rowCount(); ++j) {
        if (key_(rows_[static_cast<size_t>(j)]) == k) {
          from = j;
          break;
        }
      }
      if (from >= 0) {
        beginMoveRows({}, from, from, {}, i);
        T moved = std::move(rows_[static_cast<size_t>(from)]);
        rows_.erase(rows_.begin() + from);
        rows_.insert(rows_.begin() + i, want);
        endMoveRows();
        (void)moved;
      } else {
        beginInsertRows({}, i, i);
        rows_.insert(rows_.begin() + i, want);
        endInsertRows();
      }
    }
  }

 private:
  static bool same(const T& a, const T& b) { return a == b; }

  Key key_;
  Text text_;
  Flags flags_;
  std::vector<T> rows_;
};

// A list view as tall as its rows (it lives inside a scrolled screen): no
// frame, no scroll bars, transparent.
class FittedListView : public QListView {
 public:
  explicit FittedListView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  void fit();
};

}  // namespace quelvas::ui
