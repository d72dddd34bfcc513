#include "help/helpwindow.h"

void showHelpDialog(QWidget *parent)
{
    (void)parent;
}
