#pragma once
// The content of the main window: the screen of the model's phase (opening,
// failed start, sign-in, main view), on the palette's background, in the
// "es_CL" locale. A screen left and shown again starts afresh.
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>

#include "app/kit/app_model.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

class CoreNotice;
class LateFailureNotice;
class StartNotice;

class RootView : public QWidget {
  Q_OBJECT

 public:
  enum class Screen { none, starting, failed, login, main };

  explicit RootView(kit::AppModel& model, QWidget* parent = nullptr);
  Screen screen() const { return screen_; }
  QWidget* current() const { return current_; }
  // Over the screen while the core is down after running.
  CoreNotice* coreNotice() const { return notice_; }
  // Over the screen while the start has something to say.
  StartNotice* startNotice() const { return startNotice_; }
  // Over the screen while a change failed after its sheet was closed.
  LateFailureNotice* lateFailures() const { return lateFailures_; }

 private:
  void refresh();
  kit::AppModel& model_;
  Screen screen_ = Screen::none;
  QString failure_;
  QWidget* current_ = nullptr;
  CoreNotice* notice_;
  StartNotice* startNotice_;
  LateFailureNotice* lateFailures_;
};

// The changes that outlived their closed sheet (LateFailures), one line each
// above the screen, whatever screen the organiser is on. A failed one says
// what was not done and why, with "Volver a abrir", which shows the sheet
// again with what it held, and "Descartar", which lets it go; one whose
// answer is late says it waits ("Volver a abrir" only), and once done says
// so until "Entendido". At most a few lines show at once: the rest scroll,
// and a line above them says how many there are; the window never grows for
// them.
class LateFailureNotice : public QWidget {
  Q_OBJECT

 public:
  // Lines shown at once before the rest scroll.
  static constexpr int kShownLines = 3;

  explicit LateFailureNotice(QWidget* parent = nullptr);
  // The lines' texts, top first.
  QStringList messages() const;
  // The buttons of line `i` (nullptr where the line has none).
  QPushButton* reopenButton(int i) const;
  QPushButton* discardButton(int i) const;
  QPushButton* dismissButton(int i) const;
  // The line over the list while more lines exist than show at once.
  QLabel* countLabel() const { return count_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void refresh();
  // The list's height: its first kShownLines lines.
  void fitHeight();
  struct Row {
    QWidget* widget;
    ErrorBanner* banner;
    QPushButton* reopen;
    QPushButton* discard;
    QPushButton* dismiss;
  };
  QList<Row> rows_;
  QLabel* count_;
  QScrollArea* scroll_;
  QWidget* list_;
};

// What the core's start could not do that the organiser must know (the day's
// copy failed, naming its folder), above the screen until "Entendido" is
// pressed; shown once for each core.
class StartNotice : public QWidget {
  Q_OBJECT

 public:
  explicit StartNotice(kit::AppModel& model, QWidget* parent = nullptr);
  const QString& message() const;
  QPushButton* dismissButton() const { return dismiss_; }

 private:
  void refresh();
  kit::AppModel& model_;
  ErrorBanner* banner_;
  QPushButton* dismiss_;
};

// The core that stopped while the window was up (or whose restart failed):
// its failure and "Reiniciar el núcleo", above the screen, which stays as it
// is. When a sheet is open over the window, the same notice also comes as a
// box over the sheet, so that what was typed in it can be saved once the
// core is back.
class CoreNotice : public QWidget {
  Q_OBJECT

 public:
  explicit CoreNotice(kit::AppModel& model, QWidget* parent = nullptr);
  QPushButton* restartButton() const { return restart_; }
  const QString& message() const;
  // The box shown over an open sheet, if any.
  QMessageBox* box() const { return box_; }

 private:
  void refresh();
  void restart();
  void askOverSheet();

  kit::AppModel& model_;
  ErrorBanner* banner_;
  QPushButton* restart_;
  QPointer<QMessageBox> box_;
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
