#pragma once

#include <QColor>

// Colours given to labels the program adds by itself, chosen by the label count; they repeat
// after labelPaletteSize() labels.
QColor labelPalette(int index);
int labelPaletteSize();
// The colour of a label that has none.
QColor fallbackLabelColor();
