#pragma once
// The content of the main window: the screen of the model's phase (opening,
// failed start, sign-in, main view), on the palette's background, in the
// "es_CL" locale. A screen left and shown again starts afresh.
#include <QLabel>
#include <QWidget>
#include <functional>

#include "app/kit/app_model.hpp"

namespace quelvas::ui {

class RootView : public QWidget {
  Q_OBJECT

 public:
  enum class Screen { none, starting, failed, login, main };

  explicit RootView(kit::AppModel& model, QWidget* parent = nullptr);
  Screen screen() const { return screen_; }
  QWidget* current() const { return current_; }

 private:
  void refresh();
  kit::AppModel& model_;
  Screen screen_ = Screen::none;
  QString failure_;
  QWidget* current_ = nullptr;
};

// "Abriendo…" with an indeterminate progress indicator.
class StartingView : public QWidget {
  Q_OBJECT

 public:
  explicit StartingView(QWidget* parent = nullptr);
};

// A text wrapped into lines of at most `maxWidth`, as wide and as tall as
// those lines are: the whole text shows, whatever layout holds it.
class WrappedLabel : public QLabel {
  Q_OBJECT

 public:
  WrappedLabel(const QString& text, int maxWidth, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int maxWidth_;
};

// The failed start: the warning symbol, "No se pudo abrir", the message and
// "Reintentar", which starts again.
class StartupFailedView : public QWidget {
  Q_OBJECT

 public:
  StartupFailedView(kit::AppModel& model, const QString& message, QWidget* parent = nullptr);
};

}  // namespace quelvas::ui
