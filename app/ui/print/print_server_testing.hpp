#pragma once
// A print server of the test's own: the print system's daemon (cupsd) on a
// configuration in a temporary folder, reached only through its own socket
// there (no network port), with queues that write the PDF they are sent
// into a file of that folder. The machine's own print server is never used:
// CUPS_SERVER points this process (and the programs it starts) at this one,
// and CUPS_SERVERROOT at its folder (where a client reads a queue's driver
// file: a server that listens only on a socket gives it no other way).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

#include "app/print/print_service.hpp"

namespace quelvas::ui::testing {

class PrintServer {
 public:
  PrintServer() = default;
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;
  ~PrintServer() { stop(); }

  // Starts the server (again, after stop(), with the same queues); false
  // when this machine cannot run one, and why() says why.
  bool start() {
    if (!dir_.isValid()) return fail(QStringLiteral("no temporary folder"));
    for (const char* tool : {"cupsd", "lpadmin", "lpstat", "lp"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
              .isEmpty()) {
        return fail(QStringLiteral("%1 is not installed (scripts/setup installs cups)").arg(tool));
      }
    }
    if (!configured_ && !configure()) return fail(QStringLiteral("cannot write the configuration"));
    qputenv("CUPS_SERVER", QFile::encodeName(socket()));
    qputenv("CUPS_SERVERROOT", QFile::encodeName(dir_.path()));
    daemon_.setProgram(QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/sbin"}));
    daemon_.setArguments({"-f", "-c", path("cupsd.conf"), "-s", path("cups-files.conf")});
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // It goes with this process, however this one ends (a crash, a kill).
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) return fail(QStringLiteral("cupsd did not start"));
    // Up once it says it runs (through its socket).
    const bool up = QTest::qWaitFor(
        [&] { return daemon_.state() != QProcess::Running || lpstat({"-r"}).startsWith("scheduler is running"); },
        20000);
    if (!up || daemon_.state() != QProcess::Running) {
      const QByteArray said = daemon_.readAll() + readFile("log/error_log");
      return fail(QStringLiteral("cupsd did not come up: %1").arg(QString::fromLocal8Bit(said.right(600))));
    }
    return true;
  }
  QString why() const { return why_; }
  bool running() const { return daemon_.state() == QProcess::Running; }
  QString socket() const { return path("cups.sock"); }

  // A queue `name` that writes each job's PDF into output(name); one that
  // prints on both sides where `twoSided`, with `extraOptions` options of
  // its driver's own besides (a finisher's, a stapler's...).
  bool addQueue(const QString& name, bool twoSided = false, int extraOptions = 0) {
    QFile::remove(output(name));
    QString driver = path(twoSided ? "pdf-duplex.ppd" : "pdf.ppd");
    if (extraOptions > 0) {
      QByteArray more = readFile(twoSided ? "pdf-duplex.ppd" : "pdf.ppd");
      for (int i = 1; i <= extraOptions; ++i) {
        const QByteArray n = QByteArray::number(i);
        more += "*OpenUI *Finisher" + n + "/Finisher step " + n + ": PickOne\n*OrderDependency: 20 AnySetup *Finisher" +
                n + "\n*DefaultFinisher" + n + ": Off\n*Finisher" + n + " Off/Off: \"\"\n*Finisher" + n +
                " On/On: \"\"\n*CloseUI: *Finisher" + n + "\n";
      }
      driver = path(QStringLiteral("pdf-%1.ppd").arg(name));
      if (!write(QFileInfo(driver).fileName(), more)) return false;
    }
    return admin({"-p", name, "-E", "-v", "file:" + output(name), "-P", driver});
  }
  // A queue `name` whose device cannot be written (its folder is missing):
  // the server takes each job, then stops it.
  bool addUnwritableQueue(const QString& name) {
    return admin({"-p", name, "-E", "-v", "file:" + path("sin-carpeta/" + name + ".pdf"), "-P", path("pdf.ppd")});
  }
  // The queue stops (its jobs wait) or goes on; it refuses jobs, or takes
  // them again; `reason`: what the server says of it.
  bool stopQueue(const QString& name, const QString& reason) { return tool("cupsdisable", {"-r", reason, name}); }
  bool startQueue(const QString& name) { return tool("cupsenable", {name}); }
  bool rejectJobs(const QString& name, const QString& reason) { return tool("cupsreject", {"-r", reason, name}); }
  bool acceptJobs(const QString& name) { return tool("cupsaccept", {name}); }
  // Every job the server holds, printed or not, as lpstat lists them.
  QByteArray allJobs() const { return lpstat({"-W", "all", "-o"}); }
  // The jobs not printed yet, as lpstat lists them (none: empty).
  QByteArray waitingJobs() const { return lpstat({"-W", "not-completed", "-o"}).trimmed(); }
  // The system's default printer.
  bool setDefault(const QString& name) { return admin({"-d", name}); }
  bool removeQueue(const QString& name) { return admin({"-x", name}); }
  QString output(const QString& name) const { return path(name + ".pdf"); }

  // The server stops answering (and goes on again).
  bool pause() { return signal(SIGSTOP); }
  bool resume() { return signal(SIGCONT); }
  // Stops it; its queues stay for the next start().
  void stop() {
    if (daemon_.state() == QProcess::NotRunning) return;
    resume();
    daemon_.terminate();
    if (!daemon_.waitForFinished(15000)) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
  }

  // Every job sent has been printed: none waits, and `name`'s file is there.
  bool waitPrinted(const QString& name, int ms = 60000) {
    return QTest::qWaitFor(
        [&] {
          return QFileInfo(output(name)).size() > 0 && lpstat({"-W", "not-completed", "-o"}).trimmed().isEmpty();
        },
        ms);
  }
  // What lpstat says (its output), run now.
  QByteArray lpstat(const QStringList& args) const { return run(QStringLiteral("lpstat"), args); }

 private:
  QString path(const QString& name) const { return dir_.filePath(name); }
  bool fail(const QString& why) {
    why_ = why;
    return false;
  }
  QByteArray readFile(const QString& name) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool write(const QString& name, const QByteArray& text) {
    QFile f(path(name));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
  }
  QByteArray run(const QString& program, const QStringList& args, int* code = nullptr) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable(program, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}), args);
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished(2000);
      if (code) *code = -1;
      return {};
    }
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput() + p.readAllStandardError();
  }
  bool tool(const char* program, const QStringList& args) {
    int code = -1;
    const QByteArray said = run(QString::fromLatin1(program), args, &code);
    if (code != 0) qWarning("%s: %s", program, said.constData());
    return code == 0;
  }
  bool admin(const QStringList& args) { return tool("lpadmin", args); }
  bool signal(int sig) {
    return daemon_.state() == QProcess::Running && ::kill(pid_t(daemon_.processId()), sig) == 0;
  }

  bool configure() {
    // The daemon runs its filters as lp: they must reach the folder.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString d = dir_.path();
    for (const char* sub : {"cache", "spool", "state", "log"}) QDir(d).mkpath(QString::fromLatin1(sub));
    const QByteArray conf = "Listen " + QFile::encodeName(socket()) +
                            "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                            "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    const QByteArray D = QFile::encodeName(d);
    const QByteArray files = "ServerRoot " + D + "\nCacheDir " + D + "/cache\nStateDir " + D +
                             "/state\nRequestRoot " + D + "/spool\nTempDir " + D + "/spool\nErrorLog " + D +
                             "/log/error_log\nAccessLog " + D + "/log/access_log\nPageLog " + D +
                             "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                             "FileDevice Yes\nUser lp\nGroup lp\n";
    // A printer that takes PDF: the print system's own filter lays the pages
    // out (pages chosen, odd or even, several per sheet, copies) and the
    // queue writes what it would print.
    const QByteArray ppd =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n*PCFileName: \"PDFFILE.PPD\"\n*Manufacturer: \"Quelvas\"\n"
        "*Product: \"(PDF file)\"\n*ModelName: \"PDF file\"\n*ShortNickName: \"PDF file\"\n"
        "*NickName: \"PDF file\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n"
        "*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
        "*TTRasterizer: Type42\n*cupsVersion: 2.4\n*cupsManualCopies: True\n"
        "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n"
        "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
        "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageSize\n"
        "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: A4\n"
        "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
        "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
        "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n"
        "*ImageableArea Letter/US Letter: \"0 0 612 792\"\n*DefaultPaperDimension: A4\n"
        "*PaperDimension A4/A4: \"595 842\"\n*PaperDimension Letter/US Letter: \"612 792\"\n";

    // The same printer with a unit that prints on both sides.
    const QByteArray duplex = ppd +
                              "*OpenUI *Duplex/2-Sided Printing: PickOne\n*OrderDependency: 10 AnySetup *Duplex\n"
                              "*DefaultDuplex: None\n*Duplex None/Off: \"\"\n*Duplex DuplexNoTumble/Long Edge: \"\"\n"
                              "*Duplex DuplexTumble/Short Edge: \"\"\n*CloseUI: *Duplex\n"
                              "*OpenUI *InputSlot/Media Source: PickOne\n*OrderDependency: 10 AnySetup *InputSlot\n"
                              "*DefaultInputSlot: Tray1\n*InputSlot Tray1/Tray 1: \"\"\n*InputSlot Tray2/Tray 2: \"\"\n"
                              "*CloseUI: *InputSlot\n";
    configured_ = write("cupsd.conf", conf) && write("cups-files.conf", files) && write("pdf.ppd", ppd) &&
                  write("pdf-duplex.ppd", duplex);
    return configured_;
  }

  // A name without spaces: it goes into the queues' device URIs.
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/quelvas-cups-XXXXXX")};
  QProcess daemon_;
  QString why_;
  bool configured_ = false;
};

// Shortens how often the print server is asked again, and how often a job
// sent is followed (print::polling()), while it lives.
class ShortPolling {
 public:
  explicit ShortPolling(std::chrono::milliseconds every = std::chrono::milliseconds(100)) : before_(print::polling()) {
    print::Polling shorter = before_;
    shorter.askAgain = every;
    shorter.followEvery = every;
    print::setPolling(shorter);
  }
  ~ShortPolling() { print::setPolling(before_); }
  ShortPolling(const ShortPolling&) = delete;
  ShortPolling& operator=(const ShortPolling&) = delete;

 private:
  print::Polling before_;
};

}  // namespace quelvas::ui::testing
