#pragma once
// A job followed once the print server took it: `lp` only says the server
// queued it, and the server may still stop it (a device it cannot write),
// hold it or abort it. Asked through the print system's own tools, each in a
// process of its own with a time limit: `lpstat -H` says where the server
// is, `ipptool` asks it for the job's state.
#include <QString>
#include <qcoro/qcorotask.h>

namespace quelvas::print {

struct JobState {
  enum class Stage {
    unknowable,  // it cannot be asked: no ipptool, or the server knows no such job
    unanswered,  // the server did not answer within the time limit
    pending,
    processing,
    held,
    stopped,
    canceled,
    aborted,
    completed,
  };
  Stage stage = Stage::unknowable;
  // The server's words for the printer's state while it had the job (none:
  // empty); for a job that waits on a stopped printer, the printer's reason.
  QString reason;
  // It waits in the queue of a printer that is stopped.
  bool printerStopped = false;

  // Whether the server is done with it, or has done what it will do for now.
  bool settled() const;
};

// The job named in what `lp` printed ("request id is Sala-7 (1 file(s))",
// in any language): its printer and its number (0: none found).
struct JobRequest {
  QString printer;
  int id = 0;
};
JobRequest requestOf(const QString& said);

// The job's state from what `ipptool -t` printed of its attributes.
JobState parseJobState(const QString& listed);

// Follows the job `id` sent to `printer` every polling().followEvery until
// the server is done with it (printed, held, stopped, aborted or cancelled,
// or left waiting on a stopped printer) or polling().followFor has passed:
// its last state.
QCoro::Task<JobState> followJob(QString printer, int id);

}  // namespace quelvas::print
