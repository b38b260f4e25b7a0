/*
 * Remembers where the last print went while the application runs, and joins that folder to a file
 * name made from a sheet's title.
 */
#include "app/ui/desk/print_settings.hpp"

#include <QDir>
#include <QFileInfo>

#include "app/ui/desk/print_job.hpp"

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
  // An empty title gives "hoja.pdf", and ".a" gives "hoja.a.pdf" rather than a hidden file.
  if (name.isEmpty() || name.startsWith(u'.')) name.prepend(QStringLiteral("hoja"));
  return name + QStringLiteral(".pdf");
}

QString PrintSettings::proposedFile(const QString& title) const {
  const QString folder = last_ && !last_->folder.isEmpty() ? last_->folder : QDir::homePath();
  return QDir(folder).filePath(pdfFileName(title));
}

void PrintSettings::keep(const PrintJob& job) {
  // Starts from the earlier choice, so a print to a printer leaves the PDF folder for
  // proposedFile().
  Chosen c = last_.value_or(Chosen{});
  c.toFile = !job.file.isEmpty();
  if (c.toFile) {
    c.folder = QFileInfo(job.file).absolutePath();
  } else {
    c.printerName = job.printer;
  }
  last_ = std::move(c);
}

}  // namespace quelvas::ui
