#pragma once
// The words, colour and symbol of a publication status, shared by the rows
// of the tournament list and the sync strip so both always say the same.
#include <QString>

#include "app/ui/style/palette.hpp"
#include "core/wire/records.hpp"

namespace quelvas::ui {

struct SyncLook {
  QString text;
  Tone tone = Tone::ink;
  QString symbol;
  bool operator==(const SyncLook&) const = default;
};

// Conflicts to review first, then the state: "3 cambios por publicar",
// "Sin conexión · 2 por publicar", "No se pudo publicar", "Publicado".
SyncLook describeSync(const wire::SyncStatus& status);

// What the strip adds after the look: "desde las 14:05" while offline,
// "· última publicación 14:05" when published; empty otherwise.
QString syncSince(const wire::SyncStatus& status);

// The error's message the strip shows in the error state; empty otherwise.
QString syncErrorMessage(const wire::SyncStatus& status);

}  // namespace quelvas::ui
