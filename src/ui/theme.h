#pragma once

#include <QPalette>
#include <QString>

class QAction;
class QApplication;
class QMenu;

// The program's one dark look: Fusion style, the palette and the application style sheet.
namespace Theme {

QPalette palette();
QString styleSheet();
// Installs style, palette and style sheet on the application, in that order.
void install(QApplication &app);
// Appends a section heading to menu, as QMenu::addSection does, but one that the style
// sheet does not reduce to a bare line: the action is still a separator carrying title as
// its text, so it cannot be chosen, and shows a label in the theme's heading colour.
QAction *addMenuSection(QMenu *menu, const QString &title);

} // namespace Theme
