#pragma once

class QWidget;

// Opens the user guide window. The guide is not written yet; until then this does
// nothing.
void showHelpDialog(QWidget *parent);
