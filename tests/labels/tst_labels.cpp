/*
 * Exercises the label editor, the label menu, the main window's label chooser and the dataset-wide
 * label edits on real widgets and on files in a temporary folder. A case that meets dialogs first
 * queues its answers on a DialogDriver, then calls the command; the answers run inside the modal
 * dialogs, and the checks on window, files and driver counts follow once the command returns.
 * Dataset cases build their images and annotation files through loadDataset(), which replaces the
 * driver at its end, so answers must be queued after it. The closing cases call LabelEdits and
 * BatchWriter directly, with no window.
 */
#include "canvas/imagecanvas.h"
#include "model/labelconfig.h"
#include "model/batchwriter.h"
#include "model/labeledits.h"
#include "model/labelpalette.h"
#include "ui/labelmenu.h"
#include "labels/labelrowdelegate.h"
#include "labels/labelsdialog.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/mainwindow.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/loaddataset.h"
#include "support/testdata.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest>

namespace {

using Labels = QList<LabelDef>;

// Reduces a list to its names in list order, so that a comparison with a QStringList checks
// content, order and repeated names in one step and prints the differing entry on failure.
QStringList namesOf(const Labels &labels)
{
    QStringList names;
    for (const LabelDef &label : labels)
        names.append(label.name);
    return names;
}

// Colours come out as the "#rrggbb" text of QColor::name(), in list order; paired with namesOf()
// this shows whether a colour moved along with its label or stayed with the position.
QStringList colorsOf(const Labels &labels)
{
    QStringList colors;
    for (const LabelDef &label : labels)
        colors.append(label.color.name());
    return colors;
}

// Takes each colour from the palette by the label's position: size() is read before the append, so
// "car", "bus" get entries 0 and 1. The editor tests rely on this when they expect the next added
// row to continue the sequence.
Labels labelsFrom(const QStringList &names)
{
    Labels labels;
    for (const QString &name : names)
        labels.append({name, labelPalette(int(labels.size()))});
    return labels;
}

// One box of 10 x 10 pixels per name, each shifted a pixel to the right so that no two share a
// rectangle. All start at y = 2 and end above y = 12, which leaves the lower part of the 30 pixel
// high test images free for clicks and drawing.
QList<BoxAnnotation> boxesLabelled(const QStringList &labels)
{
    QList<BoxAnnotation> boxes;
    for (int i = 0; i < labels.size(); ++i)
        boxes.append(BoxAnnotation::fromPixelRect(QRect(2 + i, 2, 10, 10), labels[i]));
    return boxes;
}

// The result of readLabels() is dropped, so a missing file and a file without labels both compare
// equal to an empty list. A test that must tell the two apart checks QFileInfo::exists() as well.
QStringList labelsOfFile(const QString &path)
{
    QStringList labels;
    VocXml::readLabels(path, &labels);
    return labels;
}

// Keeps repeated names and the box order, so a comparison also shows that an edit neither dropped
// nor reordered shapes.
QStringList labelsOfBoxes(const QList<BoxAnnotation> &boxes)
{
    QStringList labels;
    for (const BoxAnnotation &box : boxes)
        labels.append(box.label);
    return labels;
}

// Builds the little that the delegate's rectangle functions are given here: the rectangle of the
// row. It is in viewport coordinates, so clicks computed from it have to go to list->viewport()
// and not to the list itself.
QStyleOptionViewItem rowOption(QListWidget *list, int row)
{
    QStyleOptionViewItem option;
    option.rect = list->visualItemRect(list->item(row));
    return option;
}

// Runs dialog modally; actions run while it is open and must end by closing it.
void runDialog(DialogDriver &driver, QDialog &dialog, const std::function<void()> &actions)
{
    // The answer has to be queued before exec(), which blocks until the dialog closes. The
    // callback is copied into the queued lambda, but what it captured by reference must outlive
    // exec(), as the locals of the calling tests do.
    driver.expect([actions](QWidget *) { actions(); });
    dialog.exec();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot whose name ends in _data fills the table for the slot of the same name without the suffix,
// which then runs once per row and reads its columns with QFETCH. Helpers therefore belong in the
// plain private section, where they are not taken for tests.
class TestLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void editorAdd_data();
    void editorAdd();
    void editorReturnKey();
    void editorDeleteMark();
    void editorRenameInPlace_data();
    void editorRenameInPlace();
    void editorColor_data();
    void editorColor();
    void editorDragReorder();
    void editorDeleteAll();
    void editorLooks();
    void editorKeypointTemplate();
    void keypointTemplateOrder();

    void labelMenu_data();
    void labelMenu();

    void applyKeepsOrLosesChoice_data();
    void applyKeepsOrLosesChoice();
    void pickingLabelDeselects_data();
    void pickingLabelDeselects();
    void editorDuplicatesDropped();
    void manageWithoutDatasetWritesNothing();
    void datasetLabelFile();
    void eachDatasetItsOwnLabels();
    void defaultDrawnDuringScanStays();
    void labelFileWriteFailureIsSilent();

    void datasetRename_data();
    void datasetRename();
    void datasetRenameToSameName_data();
    void datasetRenameToSameName();
    void datasetRenameRefusedName_data();
    void datasetRenameRefusedName();
    void datasetRenameWriteFailure();
    void datasetRemove_data();
    void datasetRemove();
    void datasetRemoveDeclined();
    void datasetRemoveDeleteFailure();
    void progressEndsWithTheEdit_data();
    void progressEndsWithTheEdit();
    void loopsLeaveBrokenFilesAlone();
    void loopCancel_data();
    void loopCancel();
    void batchWriterReportsFailures();
    void batchWriterAbort();

private:
    void renameThroughDialog(
        MainWindow &window, const QString &from, const QString &to, int saveErrors);
    // Writes one annotation file per image with the given labels ("" for no file) and images
    // a.png, b.png, ... then loads the dataset and waits for the background scan.
    void loadDataset(
        MainWindow &window, const QList<QStringList> &perImage, const QByteArray &labelFile = {});
    QString imagesDir() const { return m_dir->filePath(QStringLiteral("images")); }
    QString annotationsDir() const { return m_dir->filePath(QStringLiteral("annotations")); }
    // Index 0 gives a.xml, 1 gives b.xml and so on, matching the image names loadDataset() writes.
    // The single letter limits a test to 26 images.
    QString xmlPath(int image) const
    {
        return annotationsDir() + QStringLiteral("/%1.xml").arg(QChar(u'a' + image));
    }
    // The batch writer's temporary files left in a folder.
    static QStringList temporaries(const QString &folder)
    {
        // The names begin with a dot and count as hidden on Unix, so without QDir::Hidden the list
        // would be empty there and a check for leftovers would pass for the wrong reason.
        return QDir(folder).entryList({QStringLiteral(".vmk-*")}, QDir::Files | QDir::Hidden);
    }

    // Replaced before each test run; destroying the old QTemporaryDir deletes its folder, so no
    // files carry over from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds the queued answers and the record of dialogs met. A test usually ends by checking that
    // pendingCount() is 0, so that each expected dialog did open, and that unexpectedCount() is 0,
    // so that no other one did.
    std::unique_ptr<DialogDriver> m_driver;
};

void TestLabels::initTestCase()
{
    // Runs once before the first test and sends QStandardPaths to test locations, so that anything
    // stored there by the windows created below stays apart from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
}

// Qt Test calls this before each test function and again for each data row, which gives every row
// an empty folder and a driver without queued answers or earlier dialogs.
void TestLabels::init()
{
    m_driver.reset(new DialogDriver);
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestLabels::loadDataset(
    MainWindow &window, const QList<QStringList> &perImage, const QByteArray &labelFile)
{
    // The dataset's own labels replace the list; the default label only for none at all.
    QStringList expected;
    for (int i = 0; i < perImage.size(); ++i) {
        QVERIFY(TestData::writeImage(
            imagesDir() + QStringLiteral("/%1.png").arg(QChar(u'a' + i)), 40, 30));
        // An empty list leaves the image without an annotation file, but the image itself has been
        // written and still counts towards imageRecords().
        if (perImage[i].isEmpty())
            continue;
        ImageAnnotations record;
        record.xmlPath = xmlPath(i);
        record.width = 40;
        record.height = 30;
        record.boxes = boxesLabelled(perImage[i]);
        QDir().mkpath(annotationsDir());
        QVERIFY(VocXml::save(record, QStringLiteral("images")));
        for (const QString &label : perImage[i]) {
            // Gathers distinct names over all images: {"car"}, {"bus", "car"} gives car and bus,
            // two entries. The comparison is case-sensitive, so "car" and "Car" count as two
            // labels.
            if (!expected.contains(label))
                expected.append(label);
        }
    }
    // Written before the load, because the dataset's label file is read as part of it; the order
    // and colours it gives come ahead of the names found in the annotation files.
    if (!labelFile.isEmpty())
        QVERIFY(TestData::writeFile(
            annotationsDir() + QStringLiteral("/label_colors.json"), labelFile));
    loadThroughDialog(window, *m_driver, imagesDir(), annotationsDir());
    // The QTRY macros keep the event loop running while they wait, which the background scan needs
    // to advance; a plain comparison would look too early.
    QTRY_COMPARE(window.imageRecords().size(), perImage.size());
    // The scan ends by writing the label file.
    QTRY_VERIFY(!window.isScanning());
    QVERIFY(QFileInfo::exists(annotationsDir() + QStringLiteral("/label_colors.json")));
    // A lower bound and not an exact count, since a label file may bring names that no box
    // carries: with boxes car and bus and a file listing object and car, two names are expected
    // and three are held. The minimum of 1 covers a dataset with no labels at all, where the
    // default stands in.
    QVERIFY(namesOf(window.labelList()).size() >= std::max<qsizetype>(1, expected.size()));
    QCOMPARE(window.shownIndex(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    // The command under test starts with a clean record of dialogs.
    m_driver.reset(new DialogDriver);
}

// --- the label editor ---

void TestLabels::editorAdd_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("typed");
    // Text of the message box the add is expected to raise; empty means that no box may appear,
    // even when the name is refused.
    QTest::addColumn<QString>("duplicateText");
    // Doubles as the verdict: a colour means the name is added with it, an empty string means the
    // rows stay as they were.
    QTest::addColumn<QString>("addedColor");

    // Adding compares names without regard to case, unlike the dataset-wide edits, which treat
    // "car" and "Car" as different labels.
    QTest::newRow("duplicate in another case") << QStringList {"Car"} << "car"
                                               << "Label 'car' already exists."
                                               << "";
    QTest::newRow("trimmed") << QStringList {"Car"} << "  truck "
                             << ""
                             << "#ff6464";
    // With eight rows present the new one has index 8, the ninth palette entry; the next case adds
    // at index 9. Together they show that the colour follows the number of rows.
    QTest::newRow("eight rows take the ninth colour")
        << QStringList {"a", "b", "c", "d", "e", "f", "g", "h"} << "i"
        << ""
        << "#00b400";
    QTest::newRow("nine rows") << QStringList {"a", "b", "c", "d", "e", "f", "g", "h", "i"} << "j"
                               << ""
                               << "#786414";
    // Blank names and names with control characters are turned down without a message, in contrast
    // to a duplicate.
    QTest::newRow("blank") << QStringList {"a"} << "   "
                           << ""
                           << "";
    QTest::newRow("control characters refused") << QStringList {"a"} << "b\x01"
                                                << ""
                                                << "";
    QTest::newRow("line break inside refused") << QStringList {"a"} << "two\r\nlines"
                                               << ""
                                               << "";
}

void TestLabels::editorAdd()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, typed);
    QFETCH(QString, duplicateText);
    QFETCH(QString, addedColor);
    LabelsDialog dialog(labelsFrom(rows));
    // Queued only for the duplicate case. onAddLabel() blocks while its message box is open, so
    // the answer has to be waiting beforehand; in the other cases a box would raise
    // unexpectedCount().
    if (!duplicateText.isEmpty())
        m_driver->expect([](QWidget *box) { DialogDriver::clickButton(box, "OK"); });
    dialog.newLabelEdit->setText(typed);
    dialog.onAddLabel();

    const Labels result = dialog.result();
    if (addedColor.isEmpty()) {
        QCOMPARE(namesOf(result), rows);
        // A refused name stays in the field exactly as typed, spaces included, so that the user
        // can correct it; an accepted one clears the field for the next entry.
        QCOMPARE(dialog.newLabelEdit->text(), typed);
    } else {
        QCOMPARE(namesOf(result), rows + QStringList {typed.trimmed()});
        QCOMPARE(result.last().color.name(), addedColor);
        QVERIFY(dialog.newLabelEdit->text().isEmpty());
    }
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    if (!duplicateText.isEmpty()) {
        QCOMPARE(m_driver->seen().last().title, QStringLiteral("Duplicate"));
        QCOMPARE(m_driver->seen().last().text, duplicateText);
    }
}

// Return in a dialog's line edit would normally press the default button and close the dialog. The
// test shows that here it adds the label, or does nothing for a blank name, and leaves the dialog
// open in both cases.
void TestLabels::editorReturnKey()
{
    LabelsDialog dialog(labelsFrom({"car"}));
    QStringList afterBlank;
    QStringList afterName;
    bool openAfterReturns = false;
    runDialog(*m_driver, dialog, [&] {
        dialog.newLabelEdit->setFocus();
        dialog.newLabelEdit->setText(QStringLiteral("   "));
        QTest::keyClick(dialog.newLabelEdit, Qt::Key_Return);
        // States are copied out while the dialog is open and compared after it has closed. A
        // failing QCOMPARE returns only from the function it stands in, so inside the callback it
        // would skip reject() and leave exec() running.
        afterBlank = namesOf(dialog.result());
        dialog.newLabelEdit->setText(QStringLiteral("bus"));
        QTest::keyClick(dialog.newLabelEdit, Qt::Key_Return);
        afterName = namesOf(dialog.result());
        openAfterReturns = dialog.isVisible();
        dialog.reject();
    });
    QCOMPARE(afterBlank, QStringList {"car"});
    QCOMPARE(afterName, (QStringList {"car", "bus"}));
    QVERIFY(openAfterReturns);
    QCOMPARE(m_driver->unexpectedCount(), 0);
}

// Clicks the delete mark of the middle row, which must take away that row and neither neighbour.
// No confirmation is expected: a dialog would show up in unexpectedCount().
void TestLabels::editorDeleteMark()
{
    LabelsDialog dialog(labelsFrom({"car", "bus", "van"}));
    QStringList afterClick;
    runDialog(*m_driver, dialog, [&] {
        const QRect mark = LabelRowDelegate::deleteRect(rowOption(dialog.list, 1));
        QTest::mouseClick(dialog.list->viewport(), Qt::LeftButton, {}, mark.center());
        afterClick = namesOf(dialog.result());
        dialog.accept();
    });
    QCOMPARE(afterClick, (QStringList {"car", "van"}));
    QCOMPARE(m_driver->unexpectedCount(), 0);
}

void TestLabels::editorRenameInPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("new name, trimmed") << " lorry " << QStringList {"car", "lorry"};
    QTest::newRow("empty keeps the old name") << "" << QStringList {"car", "bus"};
    QTest::newRow("blank keeps the old name") << "   " << QStringList {"car", "bus"};
    // Renaming in place accepts a name that another row already has, where adding refuses it; the
    // main window sorts this out when the dialog is accepted, as editorDuplicatesDropped() shows.
    QTest::newRow("duplicates allowed") << "car" << QStringList {"car", "car"};
    QTest::newRow("control characters keep the old name")
        << "van\x01" << QStringList {"car", "bus"};
    QTest::newRow("line break keeps the old name") << "two\r\nlines" << QStringList {"car", "bus"};
}

// Double-clicks the name area of row 1, types into the line edit that the view creates there, and
// commits with Return. The name must come back trimmed, or unchanged when the text is empty, blank
// or holds control characters.
void TestLabels::editorRenameInPlace()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    LabelsDialog dialog(labelsFrom({"car", "bus"}));
    QRect editorGeometry;
    QRect rowRect;
    // Starts as true, and editorGeometry starts as an empty rectangle, so the checks at the end
    // fail if the double click opened no editor and the block below was skipped.
    bool editorOpen = true;
    runDialog(*m_driver, dialog, [&] {
        const QStyleOptionViewItem option = rowOption(dialog.list, 1);
        rowRect = option.rect;
        const QPoint onName = LabelRowDelegate::nameRect(option).center();
        QTest::mouseDClick(dialog.list->viewport(), Qt::LeftButton, {}, onName);
        // The view makes the editor a child of its viewport, which is why the search starts there;
        // the dialog's own line edits are not below the viewport and cannot be found by mistake.
        auto *editor = dialog.list->viewport()->findChild<QLineEdit *>();
        if (editor) {
            editorGeometry = editor->geometry();
            editor->setText(typed);
            QTest::keyClick(editor, Qt::Key_Return);
            // Return commits through a queued call; run it, and drop the closed editor, before
            // the dialog's closing moves the focus and commits a second way.
            QCoreApplication::sendPostedEvents();
            // Views dispose of a closed editor through deleteLater(). A plain sendPostedEvents()
            // does not carry out such deletions here, so they are asked for by event type;
            // otherwise findChild() would still find the old editor.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            editorOpen = dialog.list->viewport()->findChild<QLineEdit *>() != nullptr;
        }
        dialog.accept();
    });
    // The editor covers the name part of the row: it starts 35 pixels in and is inset by 2 pixels
    // at top and bottom, leaving the swatch on the left and the marks on the right visible.
    QCOMPARE(editorGeometry,
        QRect(QPoint(rowRect.left() + 35, rowRect.top() + 2),
            QPoint(rowRect.right() - rowRect.left() - 36, rowRect.bottom() - 2)));
    QCOMPARE(namesOf(dialog.result()), expected);
    QVERIFY(!editorOpen);
}

// The new colour reaches the window only if both dialogs are accepted; cancelling either one
// leaves "object" at #00dcdc, the first palette colour.
void TestLabels::editorColor_data()
{
    QTest::addColumn<bool>("pickColor");
    QTest::addColumn<bool>("acceptEditor");
    QTest::addColumn<QString>("expected");
    QTest::newRow("picked and OK") << true << true << "#123456";
    QTest::newRow("picked, editor cancelled") << true << false << "#00dcdc";
    QTest::newRow("colour dialog cancelled") << false << true << "#00dcdc";
}

// Two dialogs are nested here. The click on the swatch in the first answer opens the colour
// dialog, whose answer runs while the first is still waiting in mouseClick(); only then does the
// editor get accepted or rejected. The answers must be queued in that order.
void TestLabels::editorColor()
{
    QFETCH(bool, pickColor);
    QFETCH(bool, acceptEditor);
    QFETCH(QString, expected);
    MainWindow window;
    m_driver->expect([&](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        // Row 0 is the default label "object", which a window without a dataset starts with, so
        // there is a row to click before anything has been added.
        const QRect swatch = LabelRowDelegate::swatchRect(rowOption(dialog->list, 0));
        QTest::mouseClick(dialog->list->viewport(), Qt::LeftButton, {}, swatch.center());
        if (acceptEditor)
            dialog->accept();
        else
            dialog->reject();
    });
    m_driver->expect([&](QWidget *d) {
        auto *colors = qobject_cast<QColorDialog *>(d);
        // Set even in the case that rejects the dialog, so that the test proves a cancelled choice
        // is dropped and not merely that nothing was chosen.
        colors->setCurrentColor(QColor(0x12, 0x34, 0x56));
        if (pickColor)
            colors->accept();
        else
            colors->reject();
    });
    window.onManageLabels();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(m_driver->seen().at(1).title, QStringLiteral("Choose color for 'object'"));
    QCOMPARE(window.colorForLabel(QStringLiteral("object")).name(), expected);
}

// Moves a row through the model, as a drag would, and checks that colours travel with their names.
// The rows object, car, bus hold palette entries 0, 1 and 2; moving row 2 to the front gives bus,
// object, car with entries 2, 0 and 1.
void TestLabels::editorDragReorder()
{
    MainWindow window;
    m_driver->expect([](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        for (const QString &name : {QStringLiteral("car"), QStringLiteral("bus")}) {
            dialog->newLabelEdit->setText(name);
            dialog->onAddLabel();
        }
        dialog->list->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0);
        DialogDriver::clickButton(dialog, QStringLiteral("okButton"));
    });
    window.onManageLabels();
    QCOMPARE(namesOf(window.labelList()), (QStringList {"bus", "object", "car"}));
    QCOMPARE(colorsOf(window.labelList()), (QStringList {"#64dc64", "#00dcdc", "#ff6464"}));
}

// Presses Delete All three times but queues two confirmations. The first is cancelled and leaves
// one row, the second empties the list, and the third meets an empty list and must ask nothing,
// which is why seen() ends at three dialogs: the editor and two questions.
void TestLabels::editorDeleteAll()
{
    MainWindow window;
    // Begins at -1, a count no list can have, so an answer that never ran cannot pass for an empty
    // list.
    int rowsAfterCancel = -1;
    int rowsAfterConfirm = -1;
    m_driver->expect([&](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        DialogDriver::clickButton(dialog, QStringLiteral("deleteAllButton"));
        rowsAfterCancel = dialog->list->count();
        DialogDriver::clickButton(dialog, QStringLiteral("deleteAllButton"));
        rowsAfterConfirm = dialog->list->count();
        DialogDriver::clickButton(dialog, QStringLiteral("deleteAllButton"));
        DialogDriver::clickButton(dialog, QStringLiteral("okButton"));
    });
    m_driver->expectClick(QStringLiteral("Cancel"));
    m_driver->expectClick(QStringLiteral("Delete All"));
    window.onManageLabels();
    QCOMPARE(rowsAfterCancel, 1);
    QCOMPARE(rowsAfterConfirm, 0);
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(m_driver->seen().size(), 3);
    QCOMPARE(m_driver->seen().at(1).title, QStringLiteral("Delete All Labels"));
    QCOMPARE(m_driver->seen().at(1).text,
        QStringLiteral("Delete all labels from the list?\nExisting annotation files will NOT "
                       "be modified."));
    // Accepting an empty editor does not leave the window without labels: the default "object"
    // returns with the first palette colour, so the chooser has something to draw with.
    QCOMPARE(namesOf(window.labelList()), QStringList {"object"});
    QCOMPARE(colorsOf(window.labelList()), QStringList {"#00dcdc"});
}

// Renders the dialog and reads pixels, since the delegate paints the swatch and class number
// itself and no child widget exists that could be queried for them.
void TestLabels::editorLooks()
{
    LabelsDialog dialog(labelsFrom({"object", "car", "a rather long label name for one row"}));
    dialog.resize(460, 420);
    // The dialog is shown without exec() and has no answer queued, so the driver is told not to
    // treat it as an unexpected one.
    m_driver->leaveAlone(&dialog);
    dialog.show();
    const QImage shot = dialog.grab().toImage();
    const QRect swatch = LabelRowDelegate::swatchRect(rowOption(dialog.list, 1));
    // Delegate rectangles are relative to the viewport while the screenshot covers the whole
    // dialog, hence the mapping before a pixel is looked up.
    const QPoint inSwatch = dialog.list->viewport()->mapTo(&dialog, swatch.center());
    QCOMPARE(shot.pixelColor(inSwatch), labelPalette(1));
    // The short name leaves the end of its row to the class number.
    const QRect name = LabelRowDelegate::nameRect(rowOption(dialog.list, 1));
    const QRect end(dialog.list->viewport()->mapTo(&dialog, QPoint(name.right() - 16, name.top())),
        QSize(16, name.height()));
    // The top left pixel of the strip serves as the background sample, so the test depends on no
    // particular theme colour. The strip is the last 16 pixels of the name area; a pixel that
    // differs from the sample must come from the number drawn there.
    const QColor background = shot.pixelColor(end.topLeft());
    int inked = 0;
    for (int y = end.top(); y <= end.bottom(); ++y) {
        for (int x = end.left(); x <= end.right(); ++x)
            inked += shot.pixelColor(x, y) != background;
    }
    QVERIFY(inked > 0);
    dialog.hide();
}

// --- the main window's label list ---

// --- the label menu of the canvas and the annotations pane ---

void TestLabels::labelMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("plain name") << "car"
                                << "car";
    // Shown as typed: doubled, the '&' is no mnemonic, and the name picked keeps one.
    QTest::newRow("ampersand") << "R&&D"
                               << "R&D";
    QTest::newRow("closed without a choice") << ""
                                             << "";
}

// Runs execLabelMenu() with three names, "R&D" being the current one, and inspects the popup from
// inside. Entries must show doubled ampersands, one check mark and the heading, while the returned
// name has single ampersands; closing the menu returns no value.
void TestLabels::labelMenu()
{
    QFETCH(QString, entry);
    QFETCH(QString, chosen);
    QWidget parent;
    QStringList entries;
    QStringList checked;
    QString heading;
    m_driver->expect([&](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (action->isSeparator()) {
                // The heading is the text of a separator action, so it is kept apart from the
                // entries, and the list compared below holds just the names that can be picked.
                heading = action->text();
                continue;
            }
            entries.append(action->text());
            if (action->isChecked())
                checked.append(action->text());
        }
        if (entry.isEmpty())
            menu->close();
        else
            QVERIFY(DialogDriver::triggerMenuAction(menu, entry));
    });
    const std::optional<QString> result
        = execLabelMenu(&parent, {"car", "R&D", "A&B&C"}, QStringLiteral("R&D"), QPoint(20, 20));
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(heading, QStringLiteral("Change label to:"));
    QCOMPARE(entries, (QStringList {"car", "R&&D", "A&&B&&C"}));
    QCOMPARE(checked, QStringList {"R&&D"});
    // An empty optional means the menu was dismissed, which callers have to tell apart from a
    // pick.
    QCOMPARE(result.has_value(), !chosen.isEmpty());
    if (result)
        QCOMPARE(*result, chosen);
}

void TestLabels::applyKeepsOrLosesChoice_data()
{
    QTest::addColumn<bool>("deleteChosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chosen label kept") << false << "person";
    QTest::newRow("chosen label deleted") << true << "car";
}

// Opens the editor twice. The first pass sets the list to car and person, and person is chosen for
// drawing; the second adds truck and, in one case, deletes person. The choice survives by name if
// its label is still listed, otherwise it falls back to the first label, and chooser and canvas
// must agree on it.
void TestLabels::applyKeepsOrLosesChoice()
{
    QFETCH(bool, deleteChosen);
    QFETCH(QString, expected);
    MainWindow window;
    QComboBox *chooser = window.labelChooser();
    QVERIFY(chooser);
    m_driver->expect([](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        // Emptying the rows first puts car at index 0, so it gets palette entry 0; the icon check
        // at the end of the test relies on that.
        dialog->list->clear();
        for (const QString &name : {QStringLiteral("car"), QStringLiteral("person")}) {
            dialog->newLabelEdit->setText(name);
            dialog->onAddLabel();
        }
        dialog->accept();
    });
    window.onManageLabels();
    chooser->setCurrentText(QStringLiteral("person"));
    m_driver->expect([deleteChosen](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        if (deleteChosen)
            delete dialog->list->takeItem(1);
        dialog->newLabelEdit->setText(QStringLiteral("truck"));
        dialog->onAddLabel();
        dialog->accept();
    });
    window.onManageLabels();
    QCOMPARE(chooser->currentText(), expected);
    QCOMPARE(window.imageCanvas()->currentLabel(), expected);
    QCOMPARE(chooser->count(), window.labelList().size());
    QCOMPARE(chooser->itemIcon(0).pixmap(16, 16).toImage().pixelColor(8, 8), labelPalette(0));
}

void TestLabels::pickingLabelDeselects_data()
{
    QTest::addColumn<bool>("allSelected");
    QTest::newRow("one shape selected") << false;
    QTest::newRow("all shapes selected") << true;
}

// Picking a label in the chooser sets what the next shape will be called. It must not relabel
// shapes that are selected, so it clears the selection in canvas and pane, and the boxes keep the
// labels object and car.
void TestLabels::pickingLabelDeselects()
{
    QFETCH(bool, allSelected);
    MainWindow window;
    loadDataset(window, {{"object", "car"}});
    ImageCanvas *canvas = window.imageCanvas();
    QListWidget *pane = window.annotationsPane()->list;
    if (allSelected) {
        canvas->selectAll();
    } else {
        canvas->setSelectedIndex(1);
        // The pane is set by hand next to the canvas so that both start with a selection, and the
        // final checks prove that both were cleared.
        window.annotationsPane()->setSelectedIndex(1);
        QCOMPARE(pane->selectedItems().size(), 1);
    }
    // Created after the selection is made, so it records signals from the pick alone. None is
    // expected: the deselection happens without selectionChanged().
    QSignalSpy selection(canvas, &ImageCanvas::selectionChanged);
    window.labelChooser()->setCurrentText(QStringLiteral("car"));
    QCOMPARE(canvas->selectedIndex(), -1);
    QVERIFY(!canvas->isAllSelected());
    QCOMPARE(selection.count(), 0);
    QVERIFY(pane->selectedItems().isEmpty());
    QCOMPARE(canvas->currentLabel(), QStringLiteral("car"));
    QCOMPARE(labelsOfBoxes(canvas->boxes()), (QStringList {"object", "car"}));
    QCOMPARE(m_driver->unexpectedCount(), 0);
}

// A rename in place may leave two rows of one name; the list keeps the first at once, and the
// chooser shows what the list holds.
// The template is edited as text for the selected row and handed back cleaned; OK lists its
// names as labels.
void TestLabels::editorKeypointTemplate()
{
    MainWindow window;
    m_driver->expect([](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        dialog->newLabelEdit->setText(QStringLiteral("person"));
        dialog->onAddLabel();
        dialog->list->setCurrentRow(1);
        // Typed as key events, the route a user's input takes, with an empty entry, a repeated
        // "head" and stray spaces, so that cleaning has something to do in each respect.
        QTest::keyClicks(dialog->keypointsEdit, QStringLiteral("head, l_hand,, head ,r_hand"));
        // Moving to another row and back is what shows that the template is stored per row: object
        // has none and shows an empty field, then person shows the cleaned text. Empty entries are
        // gone, and "head" keeps its first place.
        dialog->list->setCurrentRow(0);
        QVERIFY(dialog->keypointsEdit->text().isEmpty());
        dialog->list->setCurrentRow(1);
        QCOMPARE(dialog->keypointsEdit->text(), QStringLiteral("head, l_hand, r_hand"));
        dialog->accept();
    });
    window.onManageLabels();
    // The three point names follow the existing labels in template order, and the template itself
    // stays attached to person at index 1.
    QCOMPARE(namesOf(window.labelList()),
        (QStringList {"object", "person", "head", "l_hand", "r_hand"}));
    QCOMPARE(window.labelList().at(1).keypoints, (QStringList {"head", "l_hand", "r_hand"}));
    QCOMPARE(m_driver->unexpectedCount(), 0);
}

// With a template, successive keypoint clicks take its names in order, N skips one, the order
// starts again after the last name, and the hint line names the point that comes next.
void TestLabels::keypointTemplateOrder()
{
    MainWindow window;
    loadDataset(window, {{"object"}},
        R"([{"color": "#ff0000", "name": "person", "keypoints": ["head", "l_hand", "r_hand"]}])");
    // person comes first although no box uses it, because names from the label file precede those
    // found by the scan; object from the annotation file is appended after it.
    QCOMPARE(window.labelList().at(0).keypoints, (QStringList {"head", "l_hand", "r_hand"}));
    ImageCanvas *canvas = window.imageCanvas();
    window.labelChooser()->setCurrentText(QStringLiteral("person"));
    canvas->setCurrentShape(ShapeType::KeyPoint);
    QCOMPARE(canvas->hintText(), QStringLiteral("person keypoint head (1/3)  |  N skips"));
    // Takes an x in image coordinates and maps it to the widget, so the test does not depend on
    // zoom. At y = 25 the clicks fall below the existing box, which ends above y = 12, and so hit
    // empty image area.
    const auto click = [canvas](double x) {
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier,
            canvas->imageToWidget(QPointF(x, 25)).toPoint());
    };
    const qsizetype before = canvas->boxes().size();
    click(5);
    QCOMPARE(canvas->hintText(), QStringLiteral("person keypoint l_hand (2/3)  |  N skips"));
    // Skips l_hand without placing a point, so the three clicks yield head, r_hand and, after the
    // wrap to the start, head again.
    QTest::keyClick(canvas, Qt::Key_N);
    QCOMPARE(canvas->hintText(), QStringLiteral("person keypoint r_hand (3/3)  |  N skips"));
    click(20);
    click(35);
    QStringList placed;
    // Starts at the number of boxes present before the clicks, so the loaded "object" box is left
    // out of the comparison.
    for (qsizetype i = before; i < canvas->boxes().size(); ++i)
        placed.append(canvas->boxes()[i].label);
    QCOMPARE(placed, (QStringList {"head", "r_hand", "head"}));
    // A label without a template labels its keypoints with itself, as before.
    window.labelChooser()->setCurrentText(QStringLiteral("object"));
    QCOMPARE(
        canvas->hintText(), QStringLiteral("Click to draw Keypoint  |  Right-click drag to pan"));
    QCOMPARE(m_driver->unexpectedCount(), 0);
}

// Adds car, renames that row to object behind the editor's duplicate check, and adds bus. The rows
// are then object, object, bus with palette entries 0, 1 and 2; the first object is kept with its
// colour and the second goes, leaving entries 0 and 2.
void TestLabels::editorDuplicatesDropped()
{
    MainWindow window;
    m_driver->expect([](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        dialog->newLabelEdit->setText(QStringLiteral("car"));
        dialog->onAddLabel();
        // Writing the role directly gives the same state as a rename in place, without having to
        // open an editor.
        dialog->list->item(1)->setData(LabelNameRole, QStringLiteral("object"));
        dialog->newLabelEdit->setText(QStringLiteral("bus"));
        dialog->onAddLabel();
        dialog->accept();
    });
    window.onManageLabels();
    QCOMPARE(namesOf(window.labelList()), (QStringList {"object", "bus"}));
    QCOMPARE(colorsOf(window.labelList()), (QStringList {"#00dcdc", "#64dc64"}));
    QCOMPARE(window.labelChooser()->count(), 2);
    QCOMPARE(window.labelChooser()->itemText(1), QStringLiteral("bus"));
}

// Makes an empty temporary folder the working directory, so that a label file written to a
// relative or empty path would land there and be found. With no dataset open, accepting the editor
// must leave the folder empty.
void TestLabels::manageWithoutDatasetWritesNothing()
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    MainWindow window;
    m_driver->expect([](QWidget *d) { DialogDriver::clickButton(d, QStringLiteral("OK")); });
    window.onManageLabels();
    // Restored before the first check, because a failing check returns at once and the working
    // directory belongs to the whole process; later tests would otherwise run in a folder that is
    // about to be deleted.
    QDir::setCurrent(previous);
    QCOMPARE(m_driver->pendingCount(), 0);
    QVERIFY(QDir(m_dir->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The label file gives object and car with colours, the annotations car and bus. The names merge
// into object, car, bus: car keeps the file's colour, and bus, third in the list, takes palette
// entry 2. A name that is not listed gets the fallback colour.
void TestLabels::datasetLabelFile()
{
    MainWindow window;
    loadDataset(window, {{"car", "bus"}},
        R"([{"name":"object","color":"#ff0000"},{"name":"car","color":"#123456"}])");
    QCOMPARE(namesOf(window.labelList()), (QStringList {"object", "car", "bus"}));
    // The file's colour: the default label is the dataset's own here.
    QCOMPARE(window.colorForLabel(QStringLiteral("object")), QColor(0xff, 0x00, 0x00));
    QCOMPARE(window.colorForLabel(QStringLiteral("car")), QColor(0x12, 0x34, 0x56));
    QCOMPARE(window.colorForLabel(QStringLiteral("bus")), labelPalette(2));
    QCOMPARE(window.colorForLabel(QStringLiteral("no such label")), fallbackLabelColor());
    const QPixmap swatch = window.labelSwatch(QColor(0x12, 0x34, 0x56));
    QCOMPARE(swatch.size(), QSize(16, 16));
    // The last pixel of the 16 x 16 swatch is sampled to show that the colour fills it up to the
    // corner, with no border.
    QCOMPARE(swatch.toImage().pixelColor(15, 15), QColor(0x12, 0x34, 0x56));
    QCOMPARE(window.labelChooser()->itemIcon(1).pixmap(16, 16).toImage().pixelColor(8, 8),
        QColor(0x12, 0x34, 0x56));
    // The file is compared byte for byte with the current list, so it must already contain bus,
    // which was added by the scan after the file had been read.
    QCOMPARE(TestData::readFile(annotationsDir() + QStringLiteral("/label_colors.json")),
        LabelConfig::toJson(window.labelList()));
}

// Loading takes the dataset's own list: the default label deleted there stays deleted on
// reopening, and a second dataset neither starts with nor writes the first one's labels.
void TestLabels::eachDatasetItsOwnLabels()
{
    MainWindow window;
    loadDataset(window, {{"car"}, {"bus", "car"}},
        R"([{"name":"bus","color":"#112233"},{"name":"car","color":"#445566"}])");
    QCOMPARE(namesOf(window.labelList()), (QStringList {"bus", "car"}));
    const QString labelFile = annotationsDir() + QStringLiteral("/label_colors.json");
    const QByteArray saved = TestData::readFile(labelFile);

    // A separate temporary folder, since the member folder still holds the first dataset that is
    // reopened further down.
    QTemporaryDir other;
    QVERIFY(TestData::writeImage(other.filePath(QStringLiteral("x.png")), 40, 30));
    ImageAnnotations record;
    record.xmlPath = other.filePath(QStringLiteral("ann/x.xml"));
    record.boxes = boxesLabelled({"dog"});
    QDir().mkpath(other.filePath(QStringLiteral("ann")));
    QVERIFY(VocXml::save(record, QStringLiteral("images")));
    loadThroughDialog(window, *m_driver, other.path(), other.filePath(QStringLiteral("ann")));
    QTRY_VERIFY(!window.isScanning());
    QCOMPARE(namesOf(window.labelList()), QStringList {"dog"});
    QCOMPARE(window.labelChooser()->count(), 1);
    // Read back from disk into a fresh list, which shows that the file itself is free of bus and
    // car, not just the window's list.
    Labels written;
    LabelConfig::merge(other.filePath(QStringLiteral("ann/label_colors.json")), &written);
    QCOMPARE(namesOf(written), QStringList {"dog"});

    loadThroughDialog(window, *m_driver, imagesDir(), annotationsDir());
    QTRY_VERIFY(!window.isScanning());
    QCOMPARE(namesOf(window.labelList()), (QStringList {"bus", "car"}));
    QCOMPARE(TestData::readFile(labelFile), saved);

    // A folder without images: nothing of the dataset before it, and its label file is
    // the one a label edit would write.
    QTemporaryDir empty;
    loadThroughDialog(window, *m_driver, empty.path(), empty.path());
    QCOMPARE(namesOf(window.labelList()), QStringList {"object"});
    m_driver->expect([](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        dialog->newLabelEdit->setText(QStringLiteral("cat"));
        dialog->onAddLabel();
        dialog->accept();
    });
    window.onManageLabels();
    QCOMPARE(TestData::readFile(labelFile), saved);
    // Emptied so that names read from the previous file cannot mix with those of the next one.
    written.clear();
    LabelConfig::merge(empty.filePath(QStringLiteral("label_colors.json")), &written);
    QCOMPARE(namesOf(written), (QStringList {"object", "cat"}));
    QCOMPARE(m_driver->unexpectedCount(), 0);
}

// The default label stands in while the scan looks for the dataset's own; a shape drawn with
// it meanwhile keeps it in the list when the scan then finds other names.
void TestLabels::defaultDrawnDuringScanStays()
{
    QDir().mkpath(annotationsDir());
    for (int i = 0; i < 10; ++i) {
        // Padded to two digits, 00 to 09, so that the order by name equals the numeric order and
        // the annotated images come last.
        const QString name = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(TestData::writeImage(imagesDir() + QLatin1Char('/') + name + ".png", 40, 30));
        if (i < 8)
            continue;
        ImageAnnotations record;
        record.xmlPath = annotationsDir() + QLatin1Char('/') + name + ".xml";
        record.boxes = boxesLabelled({"car"});
        QVERIFY(VocXml::save(record, QStringLiteral("images")));
    }
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    // The mouse positions below come from imageToWidget(), which needs the canvas to have its
    // final size, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // This is the window's own loadDataset(), not the helper of this class, which would wait for
    // the scan to end and so miss the moment under test.
    window.loadDataset(imagesDir(), annotationsDir());
    // The first slice has no annotation file; the chain of slices waits while the box is drawn.
    window.scanNextBatch();
    auto *scanTimer = window.findChild<QTimer *>(QStringLiteral("scanTimer"));
    QVERIFY(scanTimer);
    {
        // With its signals blocked the timer's timeout reaches no slot, so events handled during
        // the mouse input cannot start the next slice. The block lasts until the end of this
        // scope.
        const QSignalBlocker paused(scanTimer);
        QCOMPARE(window.scanPosition(), 8);
        QCOMPARE(namesOf(window.labelList()), QStringList {"object"});
        ImageCanvas *canvas = window.imageCanvas();
        const QPoint a = canvas->imageToWidget(QPointF(5, 5)).toPoint();
        const QPoint b = canvas->imageToWidget(QPointF(30, 25)).toPoint();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(canvas, b);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, b);
        QCOMPARE(labelsOfBoxes(canvas->boxes()), QStringList {"object"});
    }
    // The remaining slices are run by hand, so the test does not have to wait for the timer.
    while (window.isScanning())
        window.scanNextBatch();
    // object stays in front of car because a shape now uses it; without the drawn box the default
    // would give way to the names found.
    QCOMPARE(namesOf(window.labelList()), (QStringList {"object", "car"}));
    QCOMPARE(m_driver->unexpectedCount(), 0);
}

// Puts a folder where the label file belongs, so that writing it must fail, both at the end of the
// scan and after the edit. Neither may raise a message: the label list changes in memory and the
// window stays usable.
void TestLabels::labelFileWriteFailureIsSilent()
{
    MainWindow window;
    QVERIFY(QDir().mkpath(annotationsDir() + QStringLiteral("/label_colors.json")));
    QVERIFY(TestData::writeImage(imagesDir() + QStringLiteral("/a.png"), 40, 30));
    loadThroughDialog(window, *m_driver, imagesDir(), annotationsDir());
    QTRY_COMPARE(window.shownIndex(), 0);
    m_driver->expect([](QWidget *d) {
        auto *dialog = qobject_cast<LabelsDialog *>(d);
        dialog->newLabelEdit->setText(QStringLiteral("car"));
        dialog->onAddLabel();
        dialog->accept();
    });
    window.onManageLabels();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(namesOf(window.labelList()), (QStringList {"object", "car"}));
    // The folder is still there, so the failed write did not remove what stood in its way.
    QVERIFY(QFileInfo(annotationsDir() + QStringLiteral("/label_colors.json")).isDir());
}

// --- dataset-wide rename and removal ---

void TestLabels::datasetRename_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QList<QStringList>>("files");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("colors");

    // Image a is shown, b is never opened; c carries only truck.
    QTest::newRow("merge into an existing label")
        << "car"
        << "truck"
        << "Renamed label \"car\" to \"truck\".\n3 bounding box(es) in 2 image(s) updated."
        << QList<QStringList> {{"truck", "Car"}, {"truck", "truck"}, {"truck"}}
        << QStringList {"truck", "Car"} << QStringList {"#00dcdc", "#ff6464"};
    QTest::newRow("new name, trimmed")
        << "car"
        << " bus "
        << "Renamed label \"car\" to \"bus\".\n3 bounding box(es) in 2 image(s) updated."
        << QList<QStringList> {{"bus", "Car"}, {"bus", "bus"}, {"truck"}}
        << QStringList {"bus", "Car", "truck"} << QStringList {"#00dcdc", "#ff6464", "#64dc64"};
    // The new name contains "%2" to show that it passes through the messages untouched;
    // QString::arg() applied in a chain would take it for a placeholder and replace it.
    QTest::newRow("matches case-sensitively")
        << "Car"
        << "%2 van"
        << "Renamed label \"Car\" to \"%2 van\".\n1 bounding box(es) in 1 image(s) updated."
        << QList<QStringList> {{"car", "%2 van"}, {"car", "car"}, {"truck"}}
        << QStringList {"car", "%2 van", "truck"} << QStringList {"#00dcdc", "#ff6464", "#64dc64"};
}

// Renames through the real dialog and then compares the places that must agree: the summary, the
// annotation files, the shapes on the canvas, the label list with its colours, the chooser and the
// saved label file.
void TestLabels::datasetRename()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, summary);
    QFETCH(QList<QStringList>, files);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, colors);
    MainWindow window;
    loadDataset(window, {{"car", "Car"}, {"car", "car"}, {"truck"}});
    QCOMPARE(namesOf(window.labelList()), (QStringList {"car", "Car", "truck"}));

    renameThroughDialog(window, from, to, 0);
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(m_driver->seen().last().title, QStringLiteral("Rename complete"));
    QCOMPARE(m_driver->seen().last().text, summary);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(labelsOfFile(xmlPath(i)), files[i]);
    // The shown image has its shapes in memory as well as in its file, so both are checked; a
    // change to the file alone would be undone by the next save.
    QCOMPARE(labelsOfBoxes(window.imageCanvas()->boxes()), files[0]);
    // Image b was never decoded, yet its rewritten file keeps the image's real size.
    const QByteArray unopened = TestData::readFile(xmlPath(1));
    QVERIFY2(unopened.contains("<width>40</width>") && unopened.contains("<height>30</height>"),
        unopened.constData());
    QCOMPARE(namesOf(window.labelList()), labels);
    QCOMPARE(colorsOf(window.labelList()), colors);
    QCOMPARE(window.labelChooser()->count(), labels.size());
    Labels saved;
    LabelConfig::merge(annotationsDir() + QStringLiteral("/label_colors.json"), &saved);
    QCOMPARE(namesOf(saved), labels);
}

void TestLabels::datasetRenameToSameName_data()
{
    QTest::addColumn<QString>("to");
    QTest::newRow("same") << "car";
    QTest::newRow("same after trimming") << "car ";
}

// A new name equal to the old one, also after trimming, is accepted without doing anything: one
// dialog is seen, no summary follows, the file keeps its bytes and the record does not become
// dirty.
void TestLabels::datasetRenameToSameName()
{
    QFETCH(QString, to);
    MainWindow window;
    loadDataset(window, {{"car"}, {"car"}});
    // Image b is used because it has not been opened, so a needless rewrite by the dataset loop
    // would be visible in its bytes.
    const QByteArray before = TestData::readFile(xmlPath(1));
    m_driver->expect([&](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("labelCombo"))->setCurrentText("car");
        d->findChild<QLineEdit *>(QStringLiteral("newNameEdit"))->setText(to);
        DialogDriver::clickButton(d, QStringLiteral("Rename"));
    });
    window.onRenameLabel();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(m_driver->seen().size(), 1);
    QCOMPARE(TestData::readFile(xmlPath(1)), before);
    QVERIFY(!window.imageRecords().at(1).dirty);
}

void TestLabels::datasetRenameRefusedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("blank") << "  ";
    QTest::newRow("line break inside") << "two\r\nlines";
    QTest::newRow("control character") << "car\x01";
}

// Presses Return with a name that cannot be used. A warning opens on top of the rename dialog and
// is closed by the second queued answer, after which the dialog must still be open for another
// try; the first answer then cancels it.
void TestLabels::datasetRenameRefusedName()
{
    QFETCH(QString, typed);
    MainWindow window;
    loadDataset(window, {{"car"}});
    bool openAfterWarning = false;
    m_driver->expect([&](QWidget *d) {
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("newNameEdit"));
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // Read after keyClick() has returned, which is after the nested warning has been closed.
        openAfterWarning = d->isVisible();
        DialogDriver::clickButton(d, QStringLiteral("Cancel"));
    });
    m_driver->expectClick(QStringLiteral("OK"));
    window.onRenameLabel();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QVERIFY(openAfterWarning);
    QCOMPARE(m_driver->seen().at(1).title, QStringLiteral("Invalid name"));
    QCOMPARE(m_driver->seen().at(1).text, QStringLiteral("Please enter a new label name."));
    QCOMPARE(labelsOfFile(xmlPath(0)), QStringList {"car"});
    // Nor do the loops without their dialog give shapes such a name.
    QCOMPARE(window.renameLabelInDataset(QStringLiteral("car"), typed).shapes, 0);
    QCOMPARE(labelsOfFile(xmlPath(0)), QStringList {"car"});
    QCOMPARE(labelsOfBoxes(window.imageCanvas()->boxes()), QStringList {"car"});
}

// The file of image a cannot be written while b and c can. The loop must go on past the failure:
// b's two boxes and c's one make the 3 boxes in 2 images of the summary, and image a shows the new
// name but stays dirty, so a later save can still store it.
void TestLabels::datasetRenameWriteFailure()
{
    MainWindow window;
    loadDataset(window, {{"car"}, {"car", "car"}, {"car"}});
    // The shown image's shapes are in memory; a folder in its file's place refuses the write.
    QVERIFY(QFile::remove(xmlPath(0)));
    QVERIFY(QDir().mkdir(xmlPath(0)));
    renameThroughDialog(window, QStringLiteral("car"), QStringLiteral("bus"), 1);
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    // The dialogs arrive in the order rename dialog, save error, summary, so the error is entry 1
    // and the summary entry 2.
    QCOMPARE(m_driver->seen().at(1).title, QStringLiteral("Save error"));
    QCOMPARE(m_driver->seen().at(1).text, QStringLiteral("Could not write:\n") + xmlPath(0));
    QCOMPARE(m_driver->seen().at(2).text,
        QStringLiteral("Renamed label \"car\" to \"bus\".\n3 bounding box(es) in 2 "
                       "image(s) updated."));
    QCOMPARE(labelsOfFile(xmlPath(1)), (QStringList {"bus", "bus"}));
    QCOMPARE(labelsOfFile(xmlPath(2)), QStringList {"bus"});
    QVERIFY(window.imageRecords().at(0).dirty);
    QVERIFY(!window.imageRecords().at(1).dirty);
    QCOMPARE(labelsOfBoxes(window.imageCanvas()->boxes()), QStringList {"bus"});
}

// Queues the answers for one rename and runs it. The loop adds an OK for each expected save error
// plus one for the closing summary, so saveErrors = 1 means two message boxes. The answers must be
// complete before onRenameLabel(), which returns after the last dialog.
void TestLabels::renameThroughDialog(
    MainWindow &window, const QString &from, const QString &to, int saveErrors)
{
    m_driver->expect([from, to](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("labelCombo"))->setCurrentText(from);
        d->findChild<QLineEdit *>(QStringLiteral("newNameEdit"))->setText(to);
        DialogDriver::clickButton(d, QStringLiteral("Rename"));
    });
    for (int i = 0; i < saveErrors + 1; ++i)
        m_driver->expectClick(QStringLiteral("OK"));
    window.onRenameLabel();
}

void TestLabels::datasetRemove_data()
{
    QTest::addColumn<QList<QStringList>>("dataset");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QList<QStringList>>("files");
    QTest::addColumn<QStringList>("labels");

    // An empty list stands for a file that must be gone.
    QTest::newRow("every shape of an image")
        << QList<QStringList> {{"car", "bus"}, {"car", "car"}, {"bus"}} << "car"
        << "Label \"car\" removed.\n3 bounding box(es) deleted across 2 image(s)."
        << QList<QStringList> {{"bus"}, {}, {"bus"}} << QStringList {"bus"};
    // Removing the last label in use empties both files and the list, and the list then falls back
    // to the default "object". The name is the same as before, but the boxes are gone.
    QTest::newRow("the only label")
        << QList<QStringList> {{"object"}, {"object", "object"}} << "object"
        << "Label \"object\" removed.\n3 bounding box(es) deleted across 2 image(s)."
        << QList<QStringList> {{}, {}} << QStringList {"object"};
}

// Removes a label through three dialogs: the choice, the confirmation and the summary. An image
// that loses its last shape must lose its annotation file too; one that keeps shapes gets a
// rewritten file.
void TestLabels::datasetRemove()
{
    QFETCH(QList<QStringList>, dataset);
    QFETCH(QString, name);
    QFETCH(QString, summary);
    QFETCH(QList<QStringList>, files);
    QFETCH(QStringList, labels);
    MainWindow window;
    loadDataset(window, dataset);
    m_driver->expect([name](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("labelCombo"))->setCurrentText(name);
        DialogDriver::clickButton(d, QStringLiteral("Remove"));
    });
    m_driver->expectClick(QStringLiteral("Yes, delete all"));
    m_driver->expectClick(QStringLiteral("OK"));
    window.onRemoveLabel();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(m_driver->seen().at(1).title, QStringLiteral("Confirm Removal"));
    QCOMPARE(m_driver->seen().at(1).text,
        QStringLiteral("Are you sure you want to globally delete all annotations\nfor the "
                       "selected label: <b>%1</b>?")
            .arg(name));
    QCOMPARE(m_driver->seen().at(2).title, QStringLiteral("Removal complete"));
    QCOMPARE(m_driver->seen().at(2).text, summary);
    for (int i = 0; i < files.size(); ++i) {
        // Existence is checked next to the content because labelsOfFile() gives an empty list both
        // for a missing file and for one without objects.
        QCOMPARE(QFileInfo::exists(xmlPath(i)), !files[i].isEmpty());
        QCOMPARE(labelsOfFile(xmlPath(i)), files[i]);
        // The row of an image with annotations ends in two spaces and an asterisk, so the marker
        // must vanish together with the file.
        QCOMPARE(window.imageListWidget()->rowText(i).endsWith(QStringLiteral("  *")),
            !files[i].isEmpty());
        QVERIFY(!window.imageRecords().at(i).dirty);
    }
    QCOMPARE(labelsOfBoxes(window.imageCanvas()->boxes()), files[0]);
    QCOMPARE(namesOf(window.labelList()), labels);
    QCOMPARE(window.labelChooser()->currentText(), labels.first());
}

// Answers the confirmation with No. Two dialogs are seen and no summary, and both the unopened
// image's file and the label list stay as they were.
void TestLabels::datasetRemoveDeclined()
{
    MainWindow window;
    loadDataset(window, {{"car"}, {"car"}});
    m_driver->expect([](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("labelCombo"))->setCurrentText("car");
        DialogDriver::clickButton(d, QStringLiteral("Remove"));
    });
    m_driver->expectClick(QStringLiteral("No"));
    window.onRemoveLabel();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(m_driver->seen().size(), 2);
    QCOMPARE(labelsOfFile(xmlPath(1)), QStringList {"car"});
    QCOMPARE(namesOf(window.labelList()), QStringList {"car"});
}

// A file that cannot be deleted would bring the removed shapes back on the next load: it is
// reported as a write is, and the image stays pending and uncounted.
void TestLabels::datasetRemoveDeleteFailure()
{
    MainWindow window;
    loadDataset(window, {{"car"}, {"car", "bus"}});
    // The shown image's shapes are in memory; a folder with content in its file's place
    // cannot be deleted.
    QVERIFY(QFile::remove(xmlPath(0)));
    QVERIFY(TestData::writeFile(xmlPath(0) + QStringLiteral("/keep"), "x"));
    // Four dialogs follow: the choice, the confirmation, the save error and the summary. The two
    // OK answers below belong to the last two.
    m_driver->expect([](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("labelCombo"))->setCurrentText("car");
        DialogDriver::clickButton(d, QStringLiteral("Remove"));
    });
    m_driver->expectClick(QStringLiteral("Yes, delete all"));
    m_driver->expectClick(QStringLiteral("OK"));
    m_driver->expectClick(QStringLiteral("OK"));
    window.onRemoveLabel();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    QCOMPARE(m_driver->seen().at(2).title, QStringLiteral("Save error"));
    QCOMPARE(m_driver->seen().at(2).text, QStringLiteral("Could not write:\n") + xmlPath(0));
    QCOMPARE(m_driver->seen().at(3).text,
        QStringLiteral("Label \"car\" removed.\n1 bounding box(es) deleted across 1 image(s)."));
    QVERIFY(window.imageRecords().at(0).dirty);
    QVERIFY(window.imageRecords().at(0).boxes.isEmpty());
    QCOMPARE(labelsOfFile(xmlPath(1)), QStringList {"bus"});
}

void TestLabels::progressEndsWithTheEdit_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("rename") << true;
    QTest::newRow("remove") << false;
}

// An edit over before its progress dialog was due shows none; nor may the dialog turn up
// later, over the report of a file that could not be written, while the user reads it.
void TestLabels::progressEndsWithTheEdit()
{
    QFETCH(bool, rename);
    MainWindow window;
    loadDataset(window, {{"car"}, {"car"}});
    // A folder with content in the file's place can be neither replaced nor deleted.
    QVERIFY(QFile::remove(xmlPath(0)));
    QVERIFY(TestData::writeFile(xmlPath(0) + QStringLiteral("/keep"), "x"));
    m_driver->expect([rename](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("labelCombo"))->setCurrentText("car");
        if (rename)
            d->findChild<QLineEdit *>(QStringLiteral("newNameEdit"))->setText("bus");
        DialogDriver::clickButton(d, rename ? QStringLiteral("Rename") : QStringLiteral("Remove"));
    });
    if (!rename)
        m_driver->expectClick(QStringLiteral("Yes, delete all"));
    bool progressFound = false;
    // Set to the failing value first: if the progress dialog cannot be found, the wait is skipped
    // and the checks still fail.
    bool progressShown = true;
    m_driver->expect([&](QWidget *box) {
        // Kept open well past the dialog's delay, as a reader of the message would.
        if (auto *progress = window.findChild<QProgressDialog *>()) {
            progressFound = true;
            // qWaitFor() returns true as soon as the dialog becomes visible and false when time
            // runs out, so false is the wanted outcome. Waiting twice the minimum duration makes a
            // late appearance fall inside the wait.
            progressShown = QTest::qWaitFor(
                [progress] { return progress->isVisible(); }, 2 * progress->minimumDuration());
        }
        DialogDriver::clickButton(box, QStringLiteral("OK"));
    });
    m_driver->expectClick(QStringLiteral("OK"));
    if (rename)
        window.onRenameLabel();
    else
        window.onRemoveLabel();
    QCOMPARE(m_driver->pendingCount(), 0);
    QCOMPARE(m_driver->unexpectedCount(), 0);
    // Removal asks for confirmation before the edit, which moves the save error from entry 1 to
    // entry 2.
    QCOMPARE(m_driver->seen().at(rename ? 1 : 2).title, QStringLiteral("Save error"));
    QVERIFY(progressFound);
    QVERIFY(!progressShown);
}

// A file that cannot be written is reported and not counted, and its record keeps the change
// and stays dirty; a file that does not read whole is neither changed nor kept in memory.
void TestLabels::loopsLeaveBrokenFilesAlone()
{
    // The first object is complete and the damage comes in the second, so a reader that kept what
    // it had parsed so far would find a "car" to rename and overwrite the file with less than it
    // held.
    const QByteArray broken = "<annotation><object><name>car</name><bndbox><xmin>1</xmin>"
                              "<ymin>1</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object>"
                              "<object><name>car</nam>";
    QList<ImageAnnotations> images(4);
    for (int i = 0; i < images.size(); ++i)
        images[i].xmlPath = xmlPath(i);
    QDir().mkpath(annotationsDir());
    QVERIFY(TestData::writeFile(xmlPath(0), broken));
    for (int i = 1; i < 4; ++i) {
        // Saved from a copy, so the record in images stays without boxes and stands for an image
        // that has not been opened; the loop has to read its shapes from disk.
        ImageAnnotations record = images[i];
        record.boxes = boxesLabelled(i == 3 ? QStringList {"bus"} : QStringList {"car", "bus"});
        QVERIFY(VocXml::save(record, QStringLiteral("images")));
    }
    // Image c's shapes are in memory, and its file would go into a folder that is a file,
    // which refuses the write even to root.
    QVERIFY(TestData::writeFile(annotationsDir() + QStringLiteral("/blocker"), "x"));
    images[2].xmlPath = annotationsDir() + QStringLiteral("/blocker/c.xml");
    images[2].boxes = boxesLabelled({"car", "bus"});
    const LabelEdits::Counts counts
        = LabelEdits::renameLabel(images, QStringLiteral("car"), QStringLiteral("van"), {});
    QCOMPARE(counts.shapes, 1);
    QCOMPARE(counts.images, 1);
    QVERIFY(!counts.cancelled);
    QCOMPARE(counts.failedPaths, QStringList {images[2].xmlPath});
    // Lists records whose shapes changed, whether or not the write succeeded: b and c. The counts
    // above cover b alone, and the failed path is c's.
    QCOMPARE(counts.changed, (QList<int> {1, 2}));
    QVERIFY(images[0].boxes.isEmpty());
    QCOMPARE(TestData::readFile(xmlPath(0)), broken);
    QCOMPARE(labelsOfBoxes(images[1].boxes), (QStringList {"van", "bus"}));
    QCOMPARE(labelsOfFile(xmlPath(1)), (QStringList {"van", "bus"}));
    QVERIFY(!images[1].dirty);
    QCOMPARE(labelsOfBoxes(images[2].boxes), (QStringList {"van", "bus"}));
    QVERIFY(images[2].dirty);
    QCOMPARE(labelsOfBoxes(images[3].boxes), QStringList {"bus"});

    const LabelEdits::Counts removed
        = LabelEdits::removeLabel(images, QStringLiteral("bus"), {1, QString(), {}, {}});
    // bus is removed from b, c and d, but c's write fails again, which leaves two shapes in two
    // images. d had no other shape, so its file is deleted, while b keeps "van".
    QCOMPARE(removed.shapes, 2);
    QCOMPARE(removed.images, 2);
    QCOMPARE(removed.failedPaths, QStringList {images[2].xmlPath});
    QCOMPARE(labelsOfBoxes(images[1].boxes), QStringList {"van"});
    QVERIFY(images[3].boxes.isEmpty());
    QVERIFY(!QFileInfo::exists(xmlPath(3)));
    QVERIFY(temporaries(annotationsDir()).isEmpty());
}

// The progress callback refuses at step cancelAt, and replaced is the number of files already
// exchanged by then: at step 9, steps 6, 7 and 8 are done, which gives 3.
void TestLabels::loopCancel_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("replaced");
    // Six images: steps 0 to 5 read and edit them, steps 6 to 11 replace their files.
    QTest::newRow("while reading") << 3 << 0;
    QTest::newRow("before the first file is replaced") << 6 << 0;
    QTest::newRow("while replacing") << 9 << 3;
}

// A cancel before the files are replaced changes nothing, on disk or in memory; a cancel
// while they are replaced leaves each file whole, old or new, and the records to match.
void TestLabels::loopCancel()
{
    QFETCH(int, cancelAt);
    QFETCH(int, replaced);
    QDir().mkpath(annotationsDir());
    QList<ImageAnnotations> images(6);
    QList<QByteArray> before;
    for (int i = 0; i < images.size(); ++i) {
        images[i].xmlPath = xmlPath(i);
        ImageAnnotations record = images[i];
        record.boxes = boxesLabelled({"car", "bus", "car"});
        QVERIFY(VocXml::save(record, QStringLiteral("images")));
        before.append(TestData::readFile(xmlPath(i)));
    }
    // Copied before the edit, so the files can later be loaded into records that the edit has not
    // touched.
    const QList<ImageAnnotations> original = images;
    QList<int> steps;
    LabelEdits::Options options;
    options.progress = [&](int done, int total) {
        steps.append(done);
        // Checks the total within the answer: if the loop reported anything but 12 steps, this
        // would cancel at step 0 and the comparison of the last step with cancelAt would fail.
        return total == 12 && done < cancelAt;
    };
    const LabelEdits::Counts counts
        = LabelEdits::renameLabel(images, QStringLiteral("car"), QStringLiteral("van"), options);
    // The refused step is the last one reported, so the loop stops there and does not ask again.
    QCOMPARE(steps.last(), cancelAt);
    QVERIFY(counts.cancelled);
    QCOMPARE(counts.partial, replaced > 0);
    QCOMPARE(counts.images, replaced);
    // Each image has two "car" shapes around a "bus", so three replaced files mean six shapes.
    QCOMPARE(counts.shapes, 2 * replaced);
    for (int i = 0; i < images.size(); ++i) {
        ImageAnnotations onDisk = original[i];
        QVERIFY(VocXml::load(onDisk));
        const QStringList expected
            = i < replaced ? QStringList {"van", "bus", "van"} : QStringList {"car", "bus", "car"};
        QCOMPARE(labelsOfBoxes(onDisk.boxes), expected);
        if (i < replaced) {
            QCOMPARE(labelsOfBoxes(images[i].boxes), expected);
        } else {
            // Files beyond the cancel point keep their exact bytes, and their records are as empty
            // and clean as before the call: shapes read for the edit do not stay in memory.
            QCOMPARE(TestData::readFile(xmlPath(i)), before[i]);
            QVERIFY(images[i].boxes.isEmpty());
            QVERIFY(!images[i].dirty);
        }
    }
    QVERIFY(temporaries(annotationsDir()).isEmpty());
}

// Mixes writes that work, writes that cannot work and deletions in one batch. A failure is noted
// when the file is added and does not stop the rest: the commit carries out the four valid
// operations and still returns false.
void TestLabels::batchWriterReportsFailures()
{
    const QString dir = annotationsDir();
    QDir().mkpath(dir + QStringLiteral("/folder.xml"));
    QVERIFY(TestData::writeFile(dir + QStringLiteral("/notafolder"), "x"));
    QVERIFY(TestData::writeFile(dir + QStringLiteral("/old.xml"), "old"));
    QVERIFY(QFile::setPermissions(
        dir + QStringLiteral("/old.xml"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(TestData::writeFile(dir + QStringLiteral("/gone.xml"), "gone"));
    const QString blocked = dir + QStringLiteral("/notafolder/a.xml");
    const QString folder = dir + QStringLiteral("/folder.xml");

    BatchWriter writer;
    QVERIFY(writer.add(dir + QStringLiteral("/new.xml"), "new"));
    // Refused because its parent, notafolder, is a file; the other refused path is itself a
    // folder. Both show up in failedPaths() in the order they were added.
    QVERIFY(!writer.add(blocked, "lost"));
    QVERIFY(writer.add(dir + QStringLiteral("/old.xml"), "replaced"));
    QVERIFY(!writer.add(folder, "lost"));
    writer.remove(dir + QStringLiteral("/gone.xml"));
    writer.remove(dir + QStringLiteral("/never.xml"));
    // Nothing is replaced before the commit; the new bytes wait under short names.
    QCOMPARE(TestData::readFile(dir + QStringLiteral("/old.xml")), QByteArray("old"));
    const QStringList pending = temporaries(dir);
    // Two names wait, for new.xml and old.xml; the refused writes left nothing behind and
    // deletions need no temporary file.
    QCOMPARE(pending.size(), 2);
    for (const QString &name : pending)
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.vmk-[A-Za-z0-9]{6}\\.tmp$"))
                     .match(name)
                     .hasMatch(),
            qPrintable(name));

    QList<int> steps;
    QVERIFY(!writer.commit([&](int done, int total) {
        steps.append(done);
        // The total is 4, two writes and two deletions, without the refused paths. The callback is
        // called before each operation and once more at the end, hence the steps 0 to 4.
        return total == 4;
    }));
    QCOMPARE(steps, (QList<int> {0, 1, 2, 3, 4}));
    QCOMPARE(writer.failedPaths(), (QStringList {blocked, folder}));
    // Deleting never.xml counts as done although it did not exist, since the wanted state, no such
    // file, is reached.
    QCOMPARE(writer.donePaths(),
        (QStringList {dir + QStringLiteral("/new.xml"), dir + QStringLiteral("/old.xml"),
            dir + QStringLiteral("/gone.xml"), dir + QStringLiteral("/never.xml")}));
    QCOMPARE(TestData::readFile(dir + QStringLiteral("/new.xml")), QByteArray("new"));
    QCOMPARE(TestData::readFile(dir + QStringLiteral("/old.xml")), QByteArray("replaced"));
    // The new content arrives in a new file that takes over the old name, so the old permissions
    // have to be carried over. Masked to the three bits, group read must be set and the other two
    // clear.
    QCOMPARE(QFile::permissions(dir + QStringLiteral("/old.xml"))
            & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
        QFile::ReadGroup);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/gone.xml")));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(temporaries(dir).isEmpty());
}

// Queues two writes and a deletion, one write and the deletion for the same a.xml, then aborts.
// Neither may happen: a.xml keeps its content, b.xml does not appear, and no temporary file
// remains.
void TestLabels::batchWriterAbort()
{
    const QString dir = annotationsDir();
    QDir().mkpath(dir);
    // The inner scope below matters: both writers must be destroyed before the folder is checked,
    // because the second one cleans up in its destructor.
    QVERIFY(TestData::writeFile(dir + QStringLiteral("/a.xml"), "a"));
    {
        BatchWriter writer;
        QVERIFY(writer.add(dir + QStringLiteral("/a.xml"), "new a"));
        QVERIFY(writer.add(dir + QStringLiteral("/b.xml"), "new b"));
        writer.remove(dir + QStringLiteral("/a.xml"));
        writer.abort();
        QVERIFY(writer.donePaths().isEmpty());
        // Destroyed without a commit: nothing either.
        BatchWriter dropped;
        QVERIFY(dropped.add(dir + QStringLiteral("/c.xml"), "c"));
    }
    QCOMPARE(TestData::readFile(dir + QStringLiteral("/a.xml")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/b.xml")));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/c.xml")));
    QVERIFY(temporaries(dir).isEmpty());
}

// Provides main() with a QApplication, which the widgets need, and runs the class. The .moc file
// is included because the Q_OBJECT class is declared in a .cpp file, so its meta-object code has
// to be compiled where the class is visible.
QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
