#pragma once
// A destructive action confirmed by typing a fixed word: the sheet enables
// its action only for the exact word (nothing trimmed, case counts), runs
// it, shows its failure and closes on success.
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/kit/api.hpp"
#include "app/ui/sheets/sheet.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

struct ConfirmWordRequest {
  QUuid id = QUuid::createUuid();
  QString title;
  QString message;
  QString word;
  QString action;
  // Performs the action with the typed text.
  std::function<QCoro::Task<kit::Done>(QString typed)> perform;
};

class ConfirmWordSheet : public Sheet {
  Q_OBJECT

 public:
  // A window-modal sheet over `parent`, deleted when it closes.
  ConfirmWordSheet(ConfirmWordRequest request, QWidget* parent);

  const ConfirmWordRequest& request() const { return request_; }
  QLineEdit* field() const { return field_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  ErrorBanner* banner() const { return banner_; }
  ChangeWords changeWords() const override;

 signals:
  // An attempt ended (either way).
  void attemptFinished();

 private:
  void refresh();
  void busyChanged() override { refresh(); }
  // A change whose answer was late ended.
  void lateEnded(const LateEnd& end) override;
  void confirm();
  QCoro::Task<> run(QString typed);

  ConfirmWordRequest request_;
  QLineEdit* field_;
  ErrorBanner* banner_;
  QPushButton* cancel_;
  QPushButton* confirm_;
};

}  // namespace quelvas::ui
