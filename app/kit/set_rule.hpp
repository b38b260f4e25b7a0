#pragma once
// The application's early check of one set's points, as the result sheet
// shows it beside each row. The core checks the same rule again on save, in
// its own words.
#include <QString>
#include <QtGlobal>
#include <optional>

namespace quelvas::kit {

// Nothing when the points of player 1 and player 2 make a valid, finished
// set; otherwise one short Spanish sentence for the organiser, lower-case and
// without a final full stop. Symmetric in its two arguments. Callers pass
// points from 0 to 99 (the sheet's fields hold two digits).
std::optional<QString> setProblem(qint64 p1, qint64 p2);

}  // namespace quelvas::kit
