#pragma once
// The stand-in for absent content: a large symbol, a title, an optional
// description and optional actions, centred in the space it is given.
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quelvas::ui {

class Placeholder : public QWidget {
  Q_OBJECT

 public:
  Placeholder(const QString& symbol, const QString& title, const QString& description = {},
              QWidget* parent = nullptr);
  void setTitle(const QString& title);
  // An empty description hides it.
  void setDescription(const QString& description);
  // Adds an action under the texts.
  void addAction(QWidget* action);

  QLabel* titleLabel() const { return title_; }
  QLabel* descriptionLabel() const { return description_; }

 private:
  QLabel* title_;
  QLabel* description_;
  QVBoxLayout* column_;
};

}  // namespace quelvas::ui
