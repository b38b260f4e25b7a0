/*
 * Builds the Spanish text for storage trouble from a fault, the two folder paths and the newest
 * copy in the backups folder. Both answer() and refusal() get their text from words(): the first
 * derives the fault from an error's code through faultOfCode(), the second is handed it, and each
 * passes its own When. Damage, and a disk error at the start, also bring in restoreStep(), which
 * looks for the newest copy on each call instead of remembering one. copyFailed() stands apart and
 * writes its own texts.
 */
#include "core/server/advice.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>

#include "core/server/sheets.hpp"

namespace quelvas::server {

namespace fs = std::filesystem;

namespace {

// The UTC instant a copy's name carries ("quelvas-YYYYMMDD-HHMMSS.mmm-…").
std::optional<std::chrono::system_clock::time_point> copyTime(std::string_view name) {
  constexpr std::string_view prefix = "quelvas-";
  // The prefix has 8 characters and the stamp 19, so a name under 27 is turned away here. That
  // keeps the fixed positions read below inside the string.
  if (!name.starts_with(prefix) || name.size() < prefix.size() + 19) return std::nullopt;
  std::string_view s = name.substr(prefix.size(), 19);  // YYYYMMDD-HHMMSS.mmm
  if (s[8] != '-' || s[15] != '.') return std::nullopt;
  auto num = [&](size_t at, size_t len) -> std::optional<int> {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + len, v);
    // The number must fill its whole field: from_chars would stop early on "1a" and report 1
    // without an error, so the end position is compared too.
    if (ec != std::errc() || end != s.data() + at + len) return std::nullopt;
    return v;
  };
  auto y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2), sec = num(13, 2);
  if (!y || !mo || !d || !h || !mi || !sec) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // ok() knows month lengths and leap years, so 20250230 gives no time, while 20240229 does.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
  // The result is in whole seconds: "quelvas-20250314-091530.250" gives 14 March 2025, 09:15:30
  // UTC, without the milliseconds.
  return sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*sec);
}

// The step within a sentence: its first letter (ASCII) in lower case.
std::string lowerFirst(std::string s) {
  // Only A to Z is changed, so a first letter of several UTF-8 bytes is left whole. An empty
  // string passes through.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// The store's bare text of each storage code, and the fault it stands for.
store::Fault faultOfCode(std::string_view code) {
  if (code == store::kDatabaseDamaged) return store::Fault::damaged;
  if (code == store::kDatabaseLocked) return store::Fault::locked;
  if (code == store::kDiskError) return store::Fault::io;
  // Any other code maps to none, which answer() takes as the sign to leave the error alone.
  return store::Fault::none;
}

}  // namespace

// How to go back to the newest copy, and what it lacks; or what to do when
// there is none.
std::string StorageFaults::restoreStep() const {
  // The data folder's own "backups" is named as the organiser sees it there.
  std::string where = fs::path(backups_) == fs::path(data_) / "backups" ? "su carpeta \"backups\""
                                                                         : fmt::format("la carpeta {}", backups_);
  auto newest = backups_.empty() ? std::nullopt : newestBackup(backups_);
  // An empty backups path skips the lookup and ends here as well; the message then leaves out the
  // "en ..." part, since there is no folder to name.
  if (!newest) {
    return fmt::format(
        "No hay copias de seguridad{}: no borres quelvas.db; cierra la app y guárdala (con quelvas.db-wal y "
        "quelvas.db-shm, si están) en otro lugar para intentar recuperarla",
        backups_.empty() ? "" : " en " + where);
  }
  auto made = copyTime(*newest);
  // A copy whose name holds no readable time is still offered by name; only the "hecha el" part is
  // missing.
  std::string when = made ? fmt::format(", hecha el {}", sheetStamp(sheetZone(), *made)) : std::string();
  return fmt::format(
      "La copia más reciente de {} es {}{}: lo que se cambió después de hacerla no está en ella. Para volver a "
      "esa copia, cierra la app, mueve quelvas.db (y quelvas.db-wal y quelvas.db-shm, si están) a otro lugar y "
      "pon en su lugar esa copia, renombrada quelvas.db",
      where, *newest, when);
}

// An empty result is a signal, not a message: refusal() tests for it and falls back to the cause.
// The full and readOnly faults have text only at the start.
std::string StorageFaults::words(store::Fault fault, When when) const {
  const bool starting = when == When::starting;
  switch (fault) {
    case store::Fault::damaged:
      return fmt::format("la base de datos de la carpeta {} está dañada{}. {}", data_,
                         starting ? " y no se puede abrir" : "", restoreStep());
    case store::Fault::locked:
      return fmt::format(
          "otro programa tiene ocupada la base de datos de la carpeta {}: cierra el programa que tenga abierto "
          "quelvas.db (un visor de bases de datos, o uno que copie o sincronice esa carpeta) y vuelve a intentarlo",
          data_);
    case store::Fault::io:
      if (!starting) {
        return fmt::format(
            "el disco de la carpeta de datos {} falló al leer o escribir la base de datos: revisa que esté "
            "conectado y funcione, y vuelve a intentarlo",
            data_);
      }
      // At the start the restore advice follows a comma inside this sentence, hence lowerFirst():
      // "La copia más reciente" becomes "la copia más reciente".
      return fmt::format(
          "el disco falló al leer o escribir la base de datos de la carpeta {}: revisa que el disco funcione y "
          "tenga espacio libre, y pulsa Reintentar. Si la base quedó dañada, {}",
          data_, lowerFirst(restoreStep()));
    case store::Fault::readOnly:
      if (!starting) return {};
      return fmt::format(
          "no se puede escribir en la carpeta de datos {}: revisa que tu usuario tenga permiso de escritura en "
          "ella y que el disco no sea de solo lectura",
          data_);
    case store::Fault::full:
      if (!starting) return {};
      return fmt::format("el disco de la carpeta de datos {} está lleno: libera espacio y pulsa Reintentar",
                         data_);
    case store::Fault::none: break;
  }
  return {};
}

Error StorageFaults::answer(const Error& err) const {
  const Error* c = err.coded();
  if (!c) return err;
  // faultOfCode() yields only damaged, locked, io or none, and the first three all have running
  // words. A fault added there needs running words too, or the answer would have an empty message.
  store::Fault fault = faultOfCode(c->code());
  // Only the store's own raising: words already given (a copy's) stay.
  if (fault == store::Fault::none || c->msg() != store::faultText(fault)) return err;
  // The new error keeps the code, so clients that branch on it see no difference; text wrapped
  // around the coded error is not carried over.
  return Error(c->code(), words(fault, When::running));
}

Error StorageFaults::refusal(store::Fault fault, Error cause) const {
  std::string text = words(fault, When::starting);
  // When there are words they replace the cause entirely, so its detail is absent from the
  // returned error.
  if (text.empty()) return cause;
  return Error::plain(std::move(text));
}

Error StorageFaults::copyFailed(CopyTrouble trouble, bool before) const {
  constexpr std::string_view unchanged = " (no se cambió nada)";
  constexpr std::string_view daily = "no se pudo hacer la copia de seguridad del día: ";
  // Before a destructive operation the text can ask for a retry and say nothing changed; the daily
  // copy gets the `daily` opening instead. Both disk and unwritable carry kDiskError, so only the
  // text tells them apart.
  switch (trouble) {
    case CopyTrouble::full:
      if (before) return Error(std::string(store::kDiskFull), std::string(store::kDiskFullMessage));
      return Error(std::string(store::kDiskFull),
                   fmt::format("{}el disco de la carpeta de copias de seguridad {} está lleno: libera espacio", daily,
                               backups_));
    case CopyTrouble::disk:
      if (before) {
        return Error(std::string(store::kDiskError),
                     fmt::format("el disco de la carpeta de copias de seguridad {} falló al escribir la copia: revisa "
                                 "que esté conectado y funcione, y vuelve a intentarlo{}",
                                 backups_, unchanged));
      }
      return Error(std::string(store::kDiskError),
                   fmt::format("{}el disco de la carpeta de copias de seguridad {} falló al escribirla: revisa que "
                               "esté conectado y funcione",
                               daily, backups_));
    case CopyTrouble::unwritable:
      if (before) {
        return Error(std::string(store::kDiskError),
                     fmt::format("no se puede escribir en la carpeta de copias de seguridad {}: revisa que sea una "
                                 "carpeta, que tu usuario tenga permiso de escritura en ella y que el disco no sea de "
                                 "solo lectura, y vuelve a intentarlo{}",
                                 backups_, unchanged));
      }
      return Error(std::string(store::kDiskError),
                   fmt::format("{}no se puede escribir en la carpeta de copias de seguridad {}: revisa que sea una "
                               "carpeta, que tu usuario tenga permiso de escritura en ella y que el disco no sea de "
                               "solo lectura",
                               daily, backups_));
  }
  // Reached only by a value outside the three enumerators, since each case above returns.
  return Error::plain("copia");
}

bool loggedAnswer(std::string_view code) {
  // writeErr() asks this in addition to checking for status 500, so these codes are logged
  // whatever status they map to.
  return code == "INTERNAL" || code == store::kDatabaseDamaged || code == store::kDatabaseLocked ||
         code == store::kDiskError || code == store::kDiskFull;
}

}  // namespace quelvas::server
