#pragma once
// A segmented picker: a row of joined segments of which exactly one is
// chosen, each standing for an integer value.
#include <QButtonGroup>
#include <QList>
#include <QPushButton>
#include <QWidget>

namespace quelvas::ui {

class Segmented : public QWidget {
  Q_OBJECT

 public:
  explicit Segmented(QWidget* parent = nullptr);
  void addSegment(const QString& text, int value);
  // Chooses the segment of `value` (none when no segment has it); no signal.
  void setValue(int value);
  // The chosen segment's value, or -1.
  int value() const;
  QList<QPushButton*> segments() const { return segments_; }

 signals:
  // The organiser chose a segment (it became the checked one, however it
  // was checked).
  void chosen(int value);

 private:
  QButtonGroup* group_;
  QList<QPushButton*> segments_;
  bool quiet_ = false;  // setValue(): no `chosen`
};

}  // namespace quelvas::ui
