#pragma once

#include <QStringList>

namespace platform {

// The images of the outline's rows, drawn in code as vectors: the caps of
// items without a label, the note, branch and open-in-window marks and the
// check boxes, each in four variants: plain, "Alt" (on a highlighted row),
// "Print" and "PrintMono" (black and greys only). Caps fit the 10-point cap
// column, marks the 14-point mark columns; none is taller than 12 points.

// The twelve names without a variant suffix.
QStringList rowImageBaseNames();
// All 48 names.
QStringList rowImageNames();
// Registers every row image under its name (see Image::registerImageNamed).
void registerRowImages();

} // namespace platform
