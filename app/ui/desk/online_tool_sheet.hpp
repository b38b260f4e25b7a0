#pragma once
// A tool of the organiser that lives only on the online site (the referees'
// table codes, the leagues): a few sentences about it and a button that opens
// its administration page in the browser. It calls nothing and changes no
// data.
#include <QUrl>

#include "app/ui/sheets/sheet.hpp"

namespace quelvas::ui {

class OnlineToolSheet : public Sheet {
  Q_OBJECT

 public:
  enum class Tool { referees, league };

  OnlineToolSheet(Tool tool, QString tournamentID, QWidget* parent);

  Tool tool() const { return tool_; }
  // The page the sheet opens: the site's "/admin/quelvas/" and the tournament
  // id as one path segment, or "/admin/ligas"; invalid when no address can be
  // made (then the button opens nothing).
  QUrl url() const;
  static QUrl pageFor(Tool tool, const QString& tournamentID);

 private:
  void openPage();
  Tool tool_;
  QString tournamentID_;
};

}  // namespace quelvas::ui
