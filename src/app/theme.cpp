/*
 * Supplies a default palette and an empty style sheet; install changes nothing.
 */
#include "app/theme.h"

#include <QApplication>

namespace Theme {

QPalette palette() { return QPalette(); }
QString styleSheet() { return QString(); }
void install(QApplication &app) { Q_UNUSED(app); }

} // namespace Theme
