#pragma once

#include <QPalette>
#include <QString>

class QApplication;

// The program's one dark look: Fusion style, the palette and the application style sheet.
namespace Theme {

QPalette palette();
QString styleSheet();
// Installs style, palette and style sheet on the application, in that order.
void install(QApplication &app);

} // namespace Theme
