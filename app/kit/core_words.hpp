#pragma once
// The core's own texts that are not Spanish (the set rules, a few rule and
// look-up texts of its service), and the codes its texts carry (a
// tournament's status: "draft"), as the window says them. The core keeps its
// words; the window shows every refusal in Spanish, a status by its label.
#include <QString>

namespace quelvas::kit {

// `message` in the window's words when it is one of the core's English
// texts (numbers carried over) or one that carries a status code ("El
// torneo está en «Borrador»: …"); any other text unchanged.
QString inSpanish(const QString& message);

}  // namespace quelvas::kit
