#pragma once
// How tall a line of text really is. A font's ascent and descent, as they
// are rounded for the screen, can be less than what its letters reach:
// capital accents ("Ó", "Ñ") rise above the ascent, and at some sizes
// descenders sink below the descent. A label exactly as tall as the font's
// metrics cuts them off ("Óscar" reads "Oscar"). This is the one rule that
// gives a line of text its whole height: every label of the window (the
// application's style fits each one) and every text a list paints.
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QPainter;

namespace quelvas::ui {

// The room that the letters of `font` take past its ascent (above) and its
// descent (below), in pixels; 0 where they keep within.
struct InkRoom {
  int above = 0;
  int below = 0;
  bool operator==(const InkRoom&) const = default;
};
InkRoom inkRoom(const QFont& font);

// The height of one line of text at `font`, its letters' whole reach
// included; lines painted one under the other step by it.
int lineHeight(const QFont& font);

// Paints `text` as one line at `font` in `line` (a line's height tall,
// see lineHeight), cut with "…" at the end when it is wider; whether it was
// cut. `flags` are the horizontal alignment.
bool paintLine(QPainter* p, const QRect& line, int flags, const QString& text);

// `text` cut with "…" at the end to fit `width` at `font`; whole when its
// width (in whole pixels, as room is measured for it) fits.
QString elide(const QFont& font, const QString& text, int width);

// The same, its end `kept` whole: what comes before it gives way ("Gana
// Ágata Ólafsdóttir-Pe… 3-0"). A text that does not end with `kept`, or a
// width that holds no more than `kept`, is cut as above.
QString elide(const QFont& font, const QString& text, int width, const QString& kept);

// The tooltip that says a cut text whole: as text, never as markup (a name
// may hold "<"), wrapped, its line breaks kept.
QString wholeTextTip(const QString& text);

// Keeps `label` as tall as its text, its letters' whole reach included: the
// room goes into its contents margins and follows its font as it changes.
// A label that shows a picture or whose height is fixed (a symbol) is left
// as it is. A label drawn through its text document (text that can be
// selected, rich text, a link) clips the document to its contents: what its
// letters reach past them is drawn too. With `on` false, what was added is
// taken back.
void fitText(QLabel* label, bool on = true);
// Whether `p` paints a label that fitText keeps: its text must not be
// clipped to its contents (the toolkit clips a text to its rectangle when
// the text's fractional width is wider, as in a label exactly as wide as its
// text, and that cuts the letters that reach into the margins).
bool paintsFittedLabel(const QPainter* p);

}  // namespace quelvas::ui
