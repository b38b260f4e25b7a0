#pragma once
// What the application's own benchmarks (desk, print, category) share: a
// table of figures in milliseconds, a clock reading, and failing loudly.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <qcoro/qcorotask.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/kit/api.hpp"
#include "app/kit/app_model.hpp"

namespace quelvas::bench {

// Ends the program with `what` on standard error, named after the program.
[[noreturn]] inline void fail(const QString& what) {
  std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(what));
  std::exit(1);
}

// The value of a successful call, or the end of the program.
template <class T>
T must(kit::Reply<T> r, const char* what) {
  if (!r) fail(QStringLiteral("%1: %2").arg(what, kit::failureText(r.error())));
  return std::move(*r);
}

// Measured times and their median, 90th percentile and maximum.
struct Figures {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  double at(double q) const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[std::min(s.size() - 1, static_cast<size_t>(q * static_cast<double>(s.size())))];
  }
  // One row of a Markdown table: what, median, p90, max.
  void print(const char* what, int decimals = 1) const {
    std::printf("| %-58s | %7.*f | %7.*f | %7.*f |\n", what, decimals, at(0.5), decimals, at(0.9), decimals, at(1.0));
  }
};

// Starts the core of this build (QUELVAS_CORE_BIN, else beside the
// benchmark's bin/) on `dataDir`, with no online services; fails otherwise.
inline void startCore(kit::AppModel& model, const QString& dataDir) {
  QString core = qEnvironmentVariable("QUELVAS_CORE_BIN");
  if (core.isEmpty()) core = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/quelvas-core");
  QCoro::waitFor(model.start({core, dataDir, {"--cuentas", "", "--api", ""}}));
  if (model.phase() != kit::AppModel::Phase::ready()) fail("the core did not start: " + model.phase().message);
}

inline double since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

}  // namespace quelvas::bench
