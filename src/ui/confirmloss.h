#pragma once

#include <QString>

class QWidget;

// Asks whether to go ahead with an undo that would lose the changes text describes; the
// answer that loses nothing is the default. True when the user goes ahead.
bool confirmLosingChanges(QWidget *parent, const QString &title, const QString &text);
