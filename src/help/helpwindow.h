#pragma once

class QWidget;

// Opens a new, modeless user guide window as a child of parent and returns at once. Every call
// makes another window, so several can be open together; each deletes itself when closed.
void showHelpDialog(QWidget *parent);
