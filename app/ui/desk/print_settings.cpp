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
  if (last_->toFile) {
    printer.setOutputFileName(proposedFile(title));  // also chooses the PDF printer
  } else {
    printer.setPrinterName(last_->printerName);
  }
}

void PrintSettings::keep(const QPrinter& printer) {
  Chosen c = last_.value_or(Chosen{});
  c.toFile = printer.outputFormat() == QPrinter::PdfFormat;
  if (c.toFile) {
    c.folder = QFileInfo(printer.outputFileName()).absolutePath();
  } else {
    c.printerName = printer.printerName();
  }
  last_ = std::move(c);
}

}  // namespace quelvas::ui
