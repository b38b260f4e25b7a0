/*
 * Turns the publication status and the model's failures into the words, tone and symbol shown to
 * the user. A reason that holds publishing back takes precedence over the core's own status. The
 * time and error texts look at the status alone, so a caller showing a held state has to leave
 * them out itself.
 */
#include "app/ui/tournaments/sync_text.hpp"

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"

namespace quelvas::ui {

namespace {

// Zero takes the plural too: "0 cambios".
QString changes(int64_t n) { return n == 1 ? QStringLiteral("cambio") : QStringLiteral("cambios"); }

}  // namespace

// Conflicts are tested before the state: with 2 open conflicts while offline, the text is "2
// cambios de la web por revisar", not the offline one.
SyncLook describeSync(const wire::SyncStatus& s) {
  if (s.open_conflicts > 0) {
    return {QStringLiteral("%1 %2 de la web por revisar").arg(s.open_conflicts).arg(changes(s.open_conflicts)),
            Tone::warning, QStringLiteral("exclamationmark.bubble")};
  }
  using S = wire::SyncState;
  if (s.state == S::pending) {
    return {QStringLiteral("%1 %2 por publicar").arg(s.pending_ops).arg(changes(s.pending_ops)), Tone::info,
            QStringLiteral("arrow.up.circle")};
  }
  if (s.state == S::offline) {
    return {QStringLiteral("Sin conexión · %1 por publicar").arg(s.pending_ops), Tone::inkMuted,
            QStringLiteral("wifi.slash")};
  }
  if (s.state == S::error) {
    return {QStringLiteral("No se pudo publicar"), Tone::danger, QStringLiteral("exclamationmark.triangle")};
  }
  // Reached by every state not handled above.
  return {QStringLiteral("Publicado"), Tone::brandStrong, QStringLiteral("checkmark.circle")};
}

std::optional<SyncLook> publishingHeld(const kit::AppModel& model) {
  // The core failure comes first, so it is the one reported when the session has ended as well.
  if (!model.coreFailure().isEmpty()) {
    return SyncLook{QStringLiteral("No se publica: el núcleo no está en marcha"), Tone::danger,
                    QStringLiteral("exclamationmark.triangle")};
  }
  if (model.sessionEnded()) {
    return SyncLook{QStringLiteral("Sin sesión: inicia sesión para publicar"), Tone::warning,
                    QStringLiteral("exclamationmark.triangle")};
  }
  return std::nullopt;
}

SyncLook describePublication(const std::optional<SyncLook>& held, const wire::SyncStatus& status) {
  return held ? *held : describeSync(status);
}

QString syncSince(const wire::SyncStatus& s) {
  if (s.state == wire::SyncState::offline) {
    // Without a usable time the text stays empty, and no dangling "desde las" is shown.
    if (auto at = kit::instant(s.offline_since)) return QStringLiteral("desde las ") + kit::formatTime(*at);
    return {};
  }
  if (s.state == wire::SyncState::synced) {
    if (auto at = kit::instant(s.last_push_at)) return QStringLiteral("· última publicación ") + kit::formatTime(*at);
  }
  return {};
}

QString syncErrorMessage(const wire::SyncStatus& s) {
  // An error left in the status is ignored once the state is no longer `error`.
  if (s.state != wire::SyncState::error || !s.last_error) return {};
  return kit::qs(s.last_error->msg);
}

}  // namespace quelvas::ui
