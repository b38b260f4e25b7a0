/*
 * Turns what is typed for a PDF destination into an absolute path, checks that path and writes the
 * bytes there, and remembers where the last print went so that the next one can start from it. The
 * steps run in order: the proposed name, resolvePdfFile on the typed text, pdfFileProblem on its
 * result, then writePdfFile. The check reserves nothing, so the write can still fail and reports
 * its own error. Both try the folder through the same uniquely named hidden file, and both word
 * errno through fileErrorText.
 */
#include "app/print/print_settings.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/print/print_job.hpp"

namespace quelvas::print {

namespace {

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// A file of its own beside `path`, open for writing (-1 and errno when it
// cannot be made). Its name into `made`.
int besideFile(const QString& path, QString* made) {
  const QFileInfo info(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The random number is padded to eight hex digits: for "copa.pdf" and 42 the name is
    // ".copa.pdf.0000002a".
    const QString name = info.absoluteDir().filePath(
        QStringLiteral(".%1.%2").arg(info.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
    // O_EXCL makes open fail on a name already taken, so no existing file is ever opened or
    // truncated here.
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name is worth another try; any other error would come back the same and is
    // returned at once.
    if (fd >= 0 || errno != EEXIST) {
      *made = name;
      return fd;
    }
  }
  return -1;
}

}  // namespace

PrintSettings& PrintSettings::shared() {
  static PrintSettings settings;
  return settings;
}

QString pdfFileName(const QString& title) {
  QString name;
  for (QChar c : title.simplified()) {
    // "Copa 1/2" gives "Copa 1-2.pdf". Tabs and line breaks are already spaces here, thanks to
    // simplified().
    name += (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) ? u'-' : c;
  }
  // A leading dot would hide the file, so ".x" becomes "hoja.x.pdf"; an empty title gives
  // "hoja.pdf".
  if (name.isEmpty() || name.startsWith(u'.')) name.prepend(QStringLiteral("hoja"));
  return name + QStringLiteral(".pdf");
}

QString PrintSettings::proposedFile(const QString& title) const {
  const QString folder = last_ && !last_->folder.isEmpty() ? last_->folder : QDir::homePath();
  return QDir(folder).filePath(pdfFileName(title));
}

void PrintSettings::keep(const PrintJob& job) {
  // Starts from the previous choice, so a print to a printer leaves the last PDF folder in place
  // for proposedFile.
  Chosen c = last_.value_or(Chosen{});
  c.toFile = !job.file.isEmpty();
  if (c.toFile) {
    c.folder = QFileInfo(job.file).absolutePath();
  } else {
    c.printerName = job.printer;
  }
  last_ = std::move(c);
}

QString resolvePdfFile(const QString& typed, const QString& folder) {
  QString path = typed.trimmed();
  if (path.isEmpty()) return {};
  // The home folder, as a shell reads "~" and "~/…".
  if (path == u'~') path = QStringLiteral("~/");
  if (path.startsWith(QLatin1String("~/"))) path = QDir::homePath() + path.mid(1);
  if (QFileInfo(path).isRelative()) path = QDir(folder).filePath(path);
  // A folder stays a folder (said as such): no file name is made up for it.
  const bool folderMeant = path.endsWith(u'/');
  // cleanPath drops the trailing slash, which is why folderMeant is read before it.
  path = QDir::cleanPath(path);
  if (folderMeant) return path == u'/' ? path : path + u'/';
  // An existing folder typed without a slash comes back without ".pdf", so pdfFileProblem can say
  // it is a folder.
  if (QFileInfo(path).isDir()) return path;
  if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
  return path;
}

QString fileErrorText(int error, const QString& path) {
  switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("no hay permiso para escribir en «%1»").arg(shown(path));
    case EROFS: return QStringLiteral("«%1» está en un disco de solo lectura").arg(shown(path));
    case ENOENT: return QStringLiteral("la carpeta «%1» no existe").arg(shown(path));
    case ENOTDIR: return QStringLiteral("«%1» no es una carpeta").arg(shown(path));
    case EISDIR: return QStringLiteral("«%1» es una carpeta").arg(shown(path));
    case ENOSPC:
    case EDQUOT: return QStringLiteral("no queda espacio en el disco");
    case ENAMETOOLONG: return QStringLiteral("el nombre del archivo es demasiado largo");
    case EIO: return QStringLiteral("el disco dio un error al escribir");
    default: return QStringLiteral("el sistema no lo permitió (error %1)").arg(error);
  }
}

QString pdfFileProblem(const QString& path) {
  auto cannot = [](const QString& why) { return QStringLiteral("No se puede guardar el PDF: %1.").arg(why); };
  if (path.isEmpty()) return QStringLiteral("Escribe el nombre del archivo PDF, o elígelo con «Elegir…».");
  const QFileInfo info(path);
  if (path.endsWith(u'/') || info.isDir()) {
    return QStringLiteral("«%1» es una carpeta: escribe también el nombre del archivo PDF.")
        .arg(shown(QDir::cleanPath(path)));
  }
  const QString folder = info.absolutePath();
  // The nearest part of the folder's path that is there says what is wrong.
  QString there = folder;
  while (!QFileInfo::exists(there) && QFileInfo(there).absolutePath() != there) there = QFileInfo(there).absolutePath();
  // With /a/b/c wanted, a plain file at /a/b is named as not being a folder; if only /a exists,
  // /a/b/c is named as missing.
  if (!QFileInfo(there).isDir()) return cannot(fileErrorText(ENOTDIR, there));
  if (there != folder) return cannot(fileErrorText(ENOENT, folder));
  // Whether the folder takes a file: one of our own, removed at once.
  QString probe;
  const int fd = besideFile(path, &probe);
  if (fd < 0) return cannot(fileErrorText(errno, folder));
  ::close(fd);
  ::unlink(QFile::encodeName(probe).constData());
  return {};
}

QString writePdfFile(const QString& path, const QByteArray& pdf) {
  auto failed = [&](int error, const QString& where) {
    return QStringLiteral("No se pudo guardar el PDF: %1.").arg(fileErrorText(error, where));
  };
  const QString folder = QFileInfo(path).absolutePath();
  if (QFileInfo(path).isDir()) return failed(EISDIR, path);
  // Written beside it, then put in its place: a file there stays whole
  // until the new one is.
  QString part;
  const int fd = besideFile(path, &part);
  if (fd < 0) return failed(errno, folder);
  const QByteArray partName = QFile::encodeName(part);
  int error = 0;
  // A write may take only part of the bytes, so the loop goes on from `done`; an interrupted call
  // leaves both `done` and `error` unchanged and is repeated.
  for (qsizetype done = 0; done < pdf.size() && !error;) {
    const ssize_t n = ::write(fd, pdf.constData() + done, size_t(pdf.size() - done));
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += n;
  }
  // The data is flushed before the rename, so the final name is not given to bytes the system has
  // yet to store.
  if (!error && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed even after a failure, and the first error is the one kept.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) error = errno;
  if (error) {
    ::unlink(partName.constData());
    return failed(error, error == EISDIR ? path : folder);
  }
  return {};
}

}  // namespace quelvas::print
