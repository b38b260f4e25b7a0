#include "core/server/advice.hpp"

#include <filesystem>
#include <fmt/format.h>

namespace quelvas::server {

namespace fs = std::filesystem;

namespace {

// How to go back to the newest copy, or what to do when there is none.
std::string restoreStep(const std::string& data, const std::string& backups) {
  // The data folder's own "backups" is named as the organiser sees it there.
  std::string where = fs::path(backups) == fs::path(data) / "backups" ? "su carpeta \"backups\""
                                                                       : fmt::format("la carpeta {}", backups);
  auto newest = backups.empty() ? std::nullopt : newestBackup(backups);
  if (!newest) {
    return fmt::format(
        "No hay copias de seguridad{}: no borres quelvas.db; cierra la app y guárdala (con quelvas.db-wal y "
        "quelvas.db-shm, si están) en otro lugar para intentar recuperarla",
        backups.empty() ? "" : " en " + where);
  }
  return fmt::format(
      "La copia más reciente de {} es {}: cierra la app, mueve quelvas.db (y quelvas.db-wal y quelvas.db-shm, si "
      "están) a otro lugar y pon en su lugar esa copia, renombrada quelvas.db",
      where, *newest);
}

// The step within a sentence: its first letter (ASCII) in lower case.
std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

std::string storageAdvice(store::Fault fault, const std::string& data, const std::string& backups, When when) {
  const bool starting = when == When::starting;
  switch (fault) {
    case store::Fault::damaged:
      return fmt::format("la base de datos de la carpeta {} está dañada{}. {}", data,
                         starting ? " y no se puede abrir" : "", restoreStep(data, backups));
    case store::Fault::locked:
      return fmt::format(
          "otro programa tiene ocupada la base de datos de la carpeta {}: cierra el programa que tenga abierto "
          "quelvas.db (un visor de bases de datos, o uno que copie o sincronice esa carpeta) y vuelve a intentarlo",
          data);
    case store::Fault::io:
      if (!starting) {
        return fmt::format(
            "el disco de la carpeta de datos {} falló al leer o escribir la base de datos: revisa que esté "
            "conectado y funcione, y vuelve a intentarlo",
            data);
      }
      return fmt::format(
          "el disco falló al leer o escribir la base de datos de la carpeta {}: revisa que el disco funcione y "
          "tenga espacio libre, y pulsa Reintentar. Si la base quedó dañada, {}",
          data, lowerFirst(restoreStep(data, backups)));
    case store::Fault::readOnly:
      if (!starting) return {};
      return fmt::format(
          "no se puede escribir en la carpeta de datos {}: revisa que tu usuario tenga permiso de escritura en "
          "ella y que el disco no sea de solo lectura",
          data);
    case store::Fault::full:
      if (!starting) return {};
      return fmt::format("el disco de la carpeta de datos {} está lleno: libera espacio y pulsa Reintentar",
                         data);
    case store::Fault::none: break;
  }
  return {};
}

store::Advice runningAdvice(const std::string& data, const std::string& backups) {
  return [data, backups](store::Fault fault) {
    std::string text = storageAdvice(fault, data, backups, When::running);
    return text.empty() ? store::defaultAdvice(fault) : text;
  };
}

std::string backupDiskAdvice(const std::string& backups) {
  return fmt::format(
      "el disco de la carpeta de copias de seguridad {} falló al escribir la copia: revisa que esté conectado y "
      "funcione, y vuelve a intentarlo (no se cambió nada)",
      backups);
}

}  // namespace quelvas::server
