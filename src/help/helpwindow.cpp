/*
 * Builds the user guide window: a text browser filled from userGuideHtml above a row with a
 * product link button and a Close button. showHelpDialog creates the dialog first, because the
 * widgets are made as its children and are deleted with it.
 */
#include "help/helpwindow.h"

#include "help/userguide.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char *const linkButtonSheet = "QPushButton { color: #4db8ff; font-weight: bold; }";

QTextBrowser *buildGuideBrowser(QWidget *parent)
{
    auto *browser = new QTextBrowser(parent);
    browser->setObjectName(QStringLiteral("helpBrowser"));
    // Links leave the program for the desktop's browser; the guide itself never navigates.
    browser->setOpenExternalLinks(true);
    browser->setHtml(userGuideHtml());
    return browser;
}

QHBoxLayout *buildButtonRow(QDialog *dialog)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);

    auto *link = new QPushButton(QStringLiteral("Open ") + productAddress(), dialog);
    link->setObjectName(QStringLiteral("helpLinkButton"));
    link->setStyleSheet(QString::fromLatin1(linkButtonSheet));
    // Push buttons in a QDialog are auto-default unless told otherwise. Turning that off keeps
    // Return on Close even while this button has the focus.
    link->setAutoDefault(false);
    QObject::connect(link, &QPushButton::clicked, dialog,
        [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductUrl))); });
    row->addWidget(link);
    row->addStretch();

    auto *close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("helpCloseButton"));
    close->setDefault(true);
    // accept() also ends in deletion, since QDialog honours WA_DeleteOnClose when it finishes.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    return row;
}

} // namespace

void showHelpDialog(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("helpWindow"));
    dialog->setWindowTitle(QStringLiteral("Vellumark (Beta) - Help & User Guide"));
    // The dialog is created with new and show() returns at once, so this attribute frees it on
    // closing rather than when parent goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->resize(740, 680);

    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(8);
    column->addWidget(buildGuideBrowser(dialog));
    column->addLayout(buildButtonRow(dialog));

    dialog->show();
}
