#pragma once
// A segmented picker: one checkable segment per choice on a rounded
// surface2 track, the chosen one raised on surface1. `picked` follows the
// checked segment, however it was checked.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStringList>
#include <QWidget>

namespace quelvas::ui {

class SegmentedPicker : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedPicker(QWidget* parent = nullptr);

  // The choices, in order; a list equal to the current one changes nothing.
  void setChoices(const QStringList& labels);
  const QStringList& choices() const { return labels_; }
  // Marks the choice with this label (none when it is not offered).
  void setCurrent(const QString& label);
  QString current() const;
  // The segment of a choice (for tests), or nullptr.
  QAbstractButton* segment(const QString& label) const;

 signals:
  void picked(const QString& label);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList labels_;
  QButtonGroup* group_;
  QHBoxLayout* row_;
  bool quiet_ = false;  // setting the choice from outside: no `picked`
};

}  // namespace quelvas::ui
