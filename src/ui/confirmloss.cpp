/*
 * Asks through a modal warning whose accepting button carries the title as its text, with Cancel
 * answering both Enter and Escape.
 */
#include "ui/confirmloss.h"

#include <QMessageBox>
#include <QPushButton>

bool confirmLosingChanges(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton *proceed = box.addButton(title, QMessageBox::DestructiveRole);
    proceed->setObjectName(QStringLiteral("undoAnywayButton"));
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Any way out other than the accepting button counts as a refusal.
    return box.clickedButton() == proceed;
}
