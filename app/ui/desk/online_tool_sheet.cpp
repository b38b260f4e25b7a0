/*
 * Builds a small modal dialog that explains one online tool and hands its page to the desktop's
 * browser. The constructor takes the wording from textOf and wires both buttons. The address is
 * worked out only on the click, from the tool and tournament id kept since construction, by way of
 * url() and pageFor.
 */
#include "app/ui/desk/online_tool_sheet.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/kit/site.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/widgets.hpp"

namespace quelvas::ui {

namespace {

struct ToolText {
  QString title;
  QString symbol;
  QString explanation;
};

// Any tool other than referees gets the league wording, while pageFor singles out league instead,
// so a new Tool value needs a branch in both.
ToolText textOf(OnlineToolSheet::Tool tool) {
  if (tool == OnlineToolSheet::Tool::referees) {
    return {QStringLiteral("Árbitros: códigos de mesa"), QStringLiteral("qrcode"),
            QStringLiteral("Los códigos y QR para la app de árbitros se generan en el panel del sitio (necesitan "
                           "internet). Lo que carguen los árbitros llega solo a este equipo; si choca con algo que "
                           "cambiaste acá sin publicar, te lo muestra para decidir.")};
  }
  return {QStringLiteral("Liga"), QStringLiteral("list.number"),
          QStringLiteral("Las fechas de liga y la clasificación final se manejan en el sitio, porque cruzan varios "
                         "quelvas. Este torneo aparece ahí apenas se publica.")};
}

}  // namespace

OnlineToolSheet::OnlineToolSheet(Tool tool, QString tournamentID, QWidget* parent)
    : QDialog(parent), tool_(tool), tournamentID_(std::move(tournamentID)) {
  const ToolText text = textOf(tool);
  setWindowTitle(text.title);
  setWindowModality(Qt::WindowModal);
  // Closing by either button deletes the sheet, so it must be created with new, and a pointer kept
  // past that point dangles unless it is a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setBackgroundTone(this, Tone::surface1);
  QVBoxLayout* col = sheetColumn(this, 480, 24, 14);

  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  auto* icon = new QLabel(this);
  setSymbol(icon, text.symbol, 22, Tone::ink);
  auto* title = new QLabel(text.title, this);
  setTextStyle(title, TextStyle::title2, QFont::Bold);
  titleRow->addWidget(icon);
  titleRow->addWidget(title, 1);
  col->addLayout(titleRow);

  auto* explanation = new QLabel(text.explanation, this);
  explanation->setWordWrap(true);
  setTextTone(explanation, Tone::inkMuted);
  col->addWidget(explanation);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
  auto* open = new PrimaryButton(QStringLiteral("Abrir en el navegador"), this);
  // The cast gives both list elements one type, without which the braced list would not deduce.
  for (QPushButton* b : {close, static_cast<QPushButton*>(open)}) {
    b->setAutoDefault(false);  // no button answers Return
    buttons->addWidget(b);
  }
  col->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(open, &QPushButton::clicked, this, &OnlineToolSheet::openPage);
}

// The league page ignores the tournament id. Otherwise an id such as "a/b" is passed on as
// "/admin/quelvas/a%2Fb"; the encoded bytes are plain ASCII, so fromLatin1 loses nothing.
QUrl OnlineToolSheet::pageFor(Tool tool, const QString& tournamentID) {
  if (tool == Tool::league) return kit::sitePage(QStringLiteral("/admin/ligas"));
  // The id as one path segment: "/", "?" or "#" in it stay inside the segment.
  return kit::sitePage(QStringLiteral("/admin/quelvas/") + QString::fromLatin1(QUrl::toPercentEncoding(tournamentID)));
}

QUrl OnlineToolSheet::url() const { return pageFor(tool_, tournamentID_); }

// The sheet ends as accepted even when the address is invalid and nothing was opened.
void OnlineToolSheet::openPage() {
  QUrl page = url();
  if (page.isValid()) QDesktopServices::openUrl(page);  // whether a browser came up is not checked
  accept();
}

}  // namespace quelvas::ui
