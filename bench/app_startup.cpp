// app_startup: one start of the application as a person sees it, from the
// process's start to the sign-in screen on screen (the core's start
// included), then the resident memory of the application and of its core
// after a few seconds idle. Prints one line: "<ms> <app KiB> <core KiB>".
// scripts/measure-app repeats it and reports the figures.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "app/kit/app_model.hpp"
#include "app/ui/shell/main_window.hpp"
#include "app/ui/shell/root_view.hpp"
#include "app/ui/style/symbols.hpp"

namespace {

// Milliseconds since this process started (the kernel's start time).
double sinceProcessStart() {
  QFile stat("/proc/self/stat");
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  QList<QByteArray> fields = stat.readAll().split(' ');
  double ticks = sysconf(_SC_CLK_TCK);
  double startedAt = fields.value(21).toDouble() / ticks;  // seconds after boot
  QFile uptime("/proc/uptime");
  if (!uptime.open(QIODevice::ReadOnly)) return -1;
  double now = uptime.readAll().split(' ').value(0).toDouble();
  return (now - startedAt) * 1000.0;
}

long residentKiB(const QString& pid) {
  QFile status("/proc/" + pid + "/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// The child processes of this one (the core).
QStringList children() {
  QStringList out;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f("/proc/self/task/" + task + "/children");
    if (f.open(QIODevice::ReadOnly)) {
      for (const QByteArray& pid : f.readAll().split(' ')) {
        if (!pid.trimmed().isEmpty()) out << QString::fromLatin1(pid.trimmed());
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quelvas::ui::useIconTheme();
  quelvas::kit::AppModel model;
  quelvas::ui::MainWindow window(model);
  double shownAt = -1;
  auto check = [&] {
    if (shownAt < 0 && window.root()->screen() == quelvas::ui::RootView::Screen::login) {
      QCoreApplication::processEvents();  // the first paint of the screen
      shownAt = sinceProcessStart();
      QTimer::singleShot(3000, &app, [&] {
        long core = 0;
        for (const QString& pid : children()) core += residentKiB(pid);
        std::printf("%.0f %ld %ld\n", shownAt, residentKiB("self"), core);
        std::fflush(stdout);
        model.stopNow();
        QCoreApplication::quit();
      });
    }
  };
  QObject::connect(&model, &quelvas::kit::AppModel::phaseChanged, &app, check);
  QObject::connect(&model, &quelvas::kit::AppModel::sessionChanged, &app, check);
  window.show();
  return QApplication::exec();
}
