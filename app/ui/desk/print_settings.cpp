#include "app/ui/desk/print_settings.hpp"

#include <QDir>
#include <QFileInfo>

namespace quelvas::ui {

PrintSettings& PrintSettings::shared() {
  static PrintSettings settings;
  return settings;
}

QString pdfFileName(const QString& title) {
  QString name;
  for (QChar c : title.simplified()) {
    name += (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) ? u'-' : c;
  }
  if (name.isEmpty() || name.startsWith(u'.')) name.prepend(QStringLiteral("hoja"));
  return name + QStringLiteral(".pdf");
}

QString PrintSettings::proposedFile(const QString& title) const {
  const QString folder = last_ && !last_->folder.isEmpty() ? last_->folder : QDir::homePath();
  return QDir(folder).filePath(pdfFileName(title));
}

void PrintSettings::apply(QPrinter& printer, const QString& title) const {
  printer.setDocName(title);
  if (!last_) return;
  printer.setPageSize(last_->pageSize);
  printer.setPageOrientation(last_->orientation);
  printer.setCopyCount(last_->copies);
  printer.setCollateCopies(last_->collate);
  printer.setDuplex(last_->duplex);
  printer.setColorMode(last_->color);
  printer.setPageOrder(last_->order);
  if (last_->toFile) {
    printer.setOutputFileName(proposedFile(title));  // also chooses the PDF printer
  } else {
    printer.setPrinterName(last_->printerName);
  }
}

void PrintSettings::keep(const QPrinter& printer) {
  Chosen c;
  c.toFile = printer.outputFormat() == QPrinter::PdfFormat;
  c.printerName = printer.printerName();
  if (c.toFile) c.folder = QFileInfo(printer.outputFileName()).absolutePath();
  c.pageSize = printer.pageLayout().pageSize();
  c.orientation = printer.pageLayout().orientation();
  c.copies = printer.copyCount();
  c.collate = printer.collateCopies();
  c.duplex = printer.duplex();
  c.color = printer.colorMode();
  c.order = printer.pageOrder();
  last_ = std::move(c);
}

}  // namespace quelvas::ui
