/*
 * Queues the answer to the load dialog before calling onLoadData(), because the driver closes a
 * dialog it has no handler for; then waits up to 20 seconds for the folder listing to end, so the
 * records can be read on return.
 */
#include "support/loaddataset.h"

#include "mainwindow/loaddatadialog.h"
#include "mainwindow/mainwindow.h"
#include "support/dialogdriver.h"

#include <QLineEdit>
#include <QtTest>

void loadThroughDialog(MainWindow &window, DialogDriver &driver, const QString &imagesFolder,
    const QString &annotationsFolder)
{
    driver.expect([imagesFolder, annotationsFolder](QWidget *d) {
        auto *dialog = qobject_cast<LoadDataDialog *>(d);
        QVERIFY(dialog);
        dialog->imagesEdit->setText(imagesFolder);
        dialog->annotationsEdit->setText(annotationsFolder);
        DialogDriver::clickButton(d, QStringLiteral("OK"));
    });
    window.onLoadData();
    // The folder is listed off the window's thread; callers read the records at once.
    QVERIFY(QTest::qWaitFor([&window] { return !window.isLoading(); }, 20000));
}
