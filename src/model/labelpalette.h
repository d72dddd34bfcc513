#pragma once

#include <QColor>

// Colours given to labels the program adds by itself, chosen by the label count modulo 8.
QColor labelPalette(int index);
// The colour of a label that has none.
QColor fallbackLabelColor();
