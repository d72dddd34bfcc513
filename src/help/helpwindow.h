#pragma once

class QWidget;

// Opens the user guide window. The guide arrives with its own issue; until then this does
// nothing.
void showHelpDialog(QWidget *parent);
