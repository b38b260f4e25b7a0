#pragma once
// The words, colour and symbol of a publication status, shared by the rows
// of the tournament list and the sync strip so both always say the same.
#include <QString>

#include <optional>

#include "app/kit/app_model.hpp"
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

// What keeps the whole application from publishing now, said alike by the
// strip and by every tournament's row (each row would otherwise show the
// last status read, from before): the core not running ("No se publica: el
// núcleo no está en marcha"), then the account's session ended ("Sin
// sesión: inicia sesión para publicar"); nothing while neither holds.
std::optional<SyncLook> publishingHeld(const kit::AppModel& model);

// The look of `status` as the application stands: what holds publishing
// back when something does, else describeSync(status).
SyncLook describePublication(const std::optional<SyncLook>& held, const wire::SyncStatus& status);

// What the strip adds after the look: "desde las 14:05" while offline,
// "· última publicación 14:05" when published; empty otherwise.
QString syncSince(const wire::SyncStatus& status);

// The error's message the strip shows in the error state; empty otherwise.
QString syncErrorMessage(const wire::SyncStatus& status);

}  // namespace quelvas::ui
