/*
 * Runs the main window, its load dialog and the models behind them through Qt Test, working on
 * real folders and files in a temporary directory. A typical test writes images and annotation
 * XML, queues its answers to modal dialogs on a DialogDriver, loads the folders with
 * loadDataset(), and then compares records, widgets and files on disk. Answers must be queued
 * before the call that opens the dialog, and the closing check of unexpectedCount() catches
 * dialogs no answer was queued for. The annotation scan is moved on either by hand with
 * scanNextBatch() or by the event loop, which the QTRY macros keep running. Data-driven tests take
 * their rows from the function of the same name ending in _data.
 */
#include "canvas/imagecanvas.h"
#include "model/annotationscanner.h"
#include "model/labelpalette.h"
#include "model/recentfolders.h"
#include "model/shapekinds.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistdelegate.h"
#include "mainwindow/imagelistwidget.h"
#include "mainwindow/loaddatadialog.h"
#include "mainwindow/mainwindow.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/testdata.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <cmath>

namespace {

// The size matters to callers: scanStatusTexts() expects "4 x 3 px" in the status bar, and the box
// written by boxObject() has to fit inside the image.
QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Image files whatever their suffix hold PNG bytes; the reader finds the format by content.
void writeImages(const QString &folder, const QStringList &names)
{
    // Encoded once and written under each name, which keeps the tests with hundreds of images
    // quick.
    const QByteArray png = pngBytes();
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but the
    // calling test function runs on.
    for (const QString &name : names)
        QVERIFY(TestData::writeFile(folder + QLatin1Char('/') + name, png));
}

// The objects are pasted in as they are, without escaping, so callers pass well-formed elements.
// That also lets a test put something other than an object directly under the root, such as a
// stray name element.
QByteArray annotationXml(const QByteArray &objects)
{
    return "<?xml version=\"1.0\"?>\n<annotation><filename>x.png</filename>" + objects
        + "</annotation>\n";
}

// The box runs from (1, 1) to (3, 2), inside the 4 x 3 test image. The label is neither trimmed
// nor escaped, so a test can pass one with blanks or a line break around it to see how the reader
// treats it.
QByteArray boxObject(const QByteArray &label)
{
    return "<object><name>" + label
        + "</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>3</xmax><ymax>2</ymax>"
          "</bndbox></object>";
}

// The labels of the shapes in an annotation file. Its raw bytes are no place to look for a
// label: they hold the image's path, and so the random name of the temporary folder.
QStringList labelsInFile(const QString &path)
{
    QStringList labels;
    VocXml::readLabels(path, &labels);
    return labels;
}

// The texts are the ones shown, so an image with an annotation file has its "  *" marker after the
// name.
QStringList rowTexts(const ImageListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->rowText(i));
    return texts;
}

// Keeps the order of the window's list, so comparing the result also checks in which order labels
// were found.
QStringList labelNames(const MainWindow &w)
{
    QStringList names;
    for (const LabelDef &label : w.labelList())
        names.append(label.name);
    return names;
}

QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Reduces one toolbar item to a text that can be compared: "|" for a separator, the caption for a
// button or label, the object name in brackets for a combo box, and the joined captions of the
// children for a group of widgets. For a separator it returns before touching toolTip, so the
// caller's string stays as it was.
QString describeToolBarItem(QToolBar *bar, QAction *action, QString *toolTip)
{
    if (action->isSeparator())
        return QStringLiteral("|");
    QWidget *widget = bar->widgetForAction(action);
    if (!widget) {
        *toolTip = action->toolTip();
        return action->text();
    }
    *toolTip = widget->toolTip();
    if (auto *button = qobject_cast<QToolButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    // A combo box is named by its object name because its current text depends on the labels and
    // shapes it holds, not on its place in the bar.
    if (qobject_cast<QComboBox *>(widget))
        return QLatin1Char('[') + widget->objectName() + QLatin1Char(']');
    // What is left is a container such as the zoom group. Its children come in the order they were
    // added, and objects that are neither button nor label, a layout for instance, add nothing;
    // the zoom group gives "Zoom: ,+,-,fit,lock".
    QStringList parts;
    for (QObject *child : widget->children()) {
        // The auto-zoom button shows only an icon, so a button without text is written as "lock".
        if (auto *button = qobject_cast<QToolButton *>(child))
            parts.append(button->text().isEmpty() ? QStringLiteral("lock") : button->text());
        else if (auto *label = qobject_cast<QLabel *>(child))
            parts.append(label->text());
    }
    return parts.join(QLatin1Char(','));
}

// A separator with a text is a section heading and comes out as "[YOLO]", one without as "|", so
// the expected lists can tell the two kinds apart.
QStringList describeMenu(const QMenu *menu)
{
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            entries.append(action->text().isEmpty()
                    ? QStringLiteral("|")
                    : QLatin1Char('[') + action->text() + QLatin1Char(']'));
        else
            entries.append(action->text());
    }
    return entries;
}

// A menu entry's name and the keys shown beside it (the text after the tab), mnemonics
// taken out.
QPair<QString, QString> entryNameAndKeys(const QAction *action)
{
    // A doubled ampersand stands for a real one, so it is parked as \x01 while the single ones are
    // removed. "Save && &Quit\tCtrl+Q" becomes "Save \x01 Quit\tCtrl+Q" and then "Save &
    // Quit\tCtrl+Q", which splits into "Save & Quit" and "Ctrl+Q".
    QString text = action->text();
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    // A text without a tab gives empty keys, since section 1 does not exist then.
    return {text.section(QLatin1Char('\t'), 0, 0), text.section(QLatin1Char('\t'), 1)};
}

// Every entry of menu and its submenus, filled as they are when the user opens them.
void collectEntries(QMenu *menu, QHash<QString, QAction *> *entries)
{
    // Nothing is opened on screen here. The signal is sent by hand because a menu that is filled
    // on it, as the recent datasets menu is, would otherwise be read before its entries exist.
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // The key is the bare name, so when two menus have an entry of the same name the one
        // visited later replaces the earlier. An entry that opens a submenu is stored as well,
        // before its own entries.
        entries->insert(entryNameAndKeys(action).first, action);
        if (action->menu())
            collectEntries(action->menu(), entries);
    }
}

// Searches the whole window and returns the first button whose text matches exactly, or null when
// there is none. Callers that pass a fixed caption use the result directly.
QToolButton *toolButton(const MainWindow &w, const QString &text)
{
    for (QToolButton *button : w.findChildren<QToolButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The padlock is drawn antialiased, so its most opaque pixel carries the drawing colour.
bool iconHasColour(const QIcon &icon, const QColor &colour)
{
    // The pixmap need not have the size asked for, so the loops below take their bounds from the
    // image itself.
    const QImage image = icon.pixmap(12, 12).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts at alpha 0, so an icon with nothing drawn leaves it there and fails the alpha test at
    // the end.
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > strongest.alpha())
                strongest = c;
        }
    }
    // Allows each channel a small rounding difference. The two colours the tests look for are far
    // beyond it: between #aaaaaa and #ff4444 red differs by 85 and green and blue by 102, so one
    // is never taken for the other.
    const auto near = [](int a, int b) {
        return qAbs(a - b) <= 8;
    };
    return strongest.alpha() > 128 && near(strongest.red(), colour.red())
        && near(strongest.green(), colour.green()) && near(strongest.blue(), colour.blue());
}

// Builds the event by hand so that the auto-repeat flag can be set. sendEvent() delivers it before
// returning, so the caller can check its effect on the next line without waiting.
void sendSpace(QWidget *target, QEvent::Type type, bool autoRepeat)
{
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, and leaves out those
// with a reserved name or the ending _data. Adding a slot is enough to add a test; helpers belong
// under plain private, where they are not run.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // The first slot runs once before all tests. The second runs before each test and again before
    // each row of a data-driven one, so rows do not see each other's files.
    void initTestCase();
    void init();

    // The pairing goes by name alone: toolBarItems_data() fills the table, then toolBarItems()
    // runs once for each row. A misspelt name would leave the test without its data.
    void toolBarItems_data();
    void toolBarItems();
    void menus_data();
    void menus();
    void windowLayout();
    void shapeChooser_data();
    void shapeChooser();
    void spaceKey_data();
    void spaceKey();
    void autoZoomLock();
    void hoverEndsWhenPopupCloses_data();
    void hoverEndsWhenPopupCloses();
    void prevNextAtEnds_data();
    void prevNextAtEnds();
    void wiring_data();
    void wiring();

    void listing_data();
    void listing();
    void loadThroughDialog();
    void reloadKeepsRow();
    void requireDataLoaded();
    void scanSlices();
    void scanLabels_data();
    void scanLabels();
    void secondLoadRestartsScan();
    void backgroundScanResults();
    void scanStatusTexts();
    void emptyFolder();

    void acceptCheck_data();
    void acceptCheck();
    void chooserPrefill_data();
    void chooserPrefill();

    void windowFitsScreen_data();
    void windowFitsScreen();
    void menuBarHoldsEveryCommand();
    void toolBarOverflowOpensBelowRow();
    void recentDatasetList_data();
    void recentDatasetList();
    void recentDatasetsReopen();
    void exportDialogsStartByDataset();
    void paletteKeepsLabelsApart();

private:
    QString mkdir(const QString &name);

    // Owns the folder of the running test. Replacing it in init() deletes the folder before with
    // all it holds, so a path must not be kept from one test to the next.
    QScopedPointer<QTemporaryDir> tmp;
};

void TestMainWindow::initTestCase()
{
    // Moves the writable standard locations to test folders, so that running the tests leaves the
    // user's own files there alone.
    QStandardPaths::setTestModeEnabled(true);
}

void TestMainWindow::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    // The list of recent datasets outlives a window, and loading a dataset adds to it. Without
    // this, folders of an earlier test would show up in the exact comparisons of
    // recentDatasetsReopen().
    RecentFolders::clearDatasets();
}

// Creates the folder, with missing parents, and returns its full path; an existing folder is no
// problem. Tests that want the program to create a folder use tmp->filePath() instead, which only
// forms the path.
QString TestMainWindow::mkdir(const QString &name)
{
    const QString path = tmp->filePath(name);
    QDir().mkpath(path);
    return path;
}

// One row for each toolbar item, in order, so a row's index is its position in the bar. Inserting
// an item means inserting a row at the same place and raising the count checked in toolBarItems().
void TestMainWindow::toolBarItems_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    const QList<QPair<QString, QString>> items = {
        {"Load Data", "Select images folder and annotations folder"},
        {"\u21BA", "Reload current folders (re-scan images and annotations)"},
        {"|", ""},
        {"|", ""},
        {" Create: ", ""},
        {"[createCombo]", "Select annotation type to draw"},
        {"|", ""},
        {" Label: ", ""},
        {"[classCombo]", "Label for new bounding boxes"},
        {"+/-", "Add / remove labels and assign colors"},
        {"|", ""},
        {"Zoom: ,+,-,fit,lock", ""},
        {"|", ""},
        {"< Prev", "Previous image  (Left / A)"},
        {"Next >", "Next image  (Right / D)"},
        {"|", ""},
        {"Edit", "Edit labels across the whole dataset"},
        {"|", ""},
        {"Export / Import", "Export or import annotations in various formats"},
        {"|", ""},
        {"Help", "Open Vellumark tutorial and keyboard shortcuts"},
    };
    // The index goes into the row name because the texts repeat: several rows are "|" and would
    // otherwise share one name.
    for (int i = 0; i < items.size(); ++i)
        QTest::addRow("%d %s", i, qPrintable(items[i].first))
            << i << items[i].first << items[i].second;
}

void TestMainWindow::toolBarItems()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    MainWindow w;
    const auto bars = w.findChildren<QToolBar *>();
    QCOMPARE(bars.size(), 1);
    const QList<QAction *> actions = bars.first()->actions();
    // Each row looks at one position from 0 to 20 only, so without this count an extra item at the
    // end would go unnoticed.
    QCOMPARE(actions.size(), 21);
    QString actualToolTip;
    QCOMPARE(describeToolBarItem(bars.first(), actions.at(position), &actualToolTip), text);
    // Separators are left out because describeToolBarItem() does not set the tooltip for them.
    if (text != QLatin1String("|"))
        QCOMPARE(actualToolTip, toolTip);
}

void TestMainWindow::menus_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("Edit") << "Edit"
                          << QStringList {"Rename Label...", "Remove Label...", "|",
                                 "Extract Video Frames...", "AI Video Frame Extraction (YOLO)...",
                                 "Annotate Video with YOLO...", "|",
                                 "Split Dataset into Train/Test subsets...", "|",
                                 "Convert BBoxes to Key Points", "Convert Key Points to BBoxes"};
    QTest::newRow("Export / Import")
        << "Export / Import"
        << QStringList {"[YOLO]", "Export YOLO labels text files", "Export YOLO Pose labels...",
               "Export Training Dataset\u2026", "Import YOLO labels text files",
               "Import Training Dataset\u2026", "[COCO]", "Export COCO JSON file",
               "Import COCO JSON file", "[DOTA]", "Export DOTA text files",
               "Import DOTA text files", "[CSV]", "Export CSV file", "Import CSV file", "[labelme]",
               "Export labelme JSON files", "Import labelme JSON files", "[Other]",
               "Export Classes/Labels text file", "Import Classes/Labels text file", "Undo Import",
               "[Collage]", "Export Collage..."};
}

void TestMainWindow::menus()
{
    QFETCH(QString, button);
    QFETCH(QStringList, entries);
    MainWindow w;
    QToolButton *menuButton = toolButton(w, button);
    QVERIFY(menuButton);
    // With an instant popup a plain click opens the menu; the button has no action of its own
    // besides it.
    QCOMPARE(menuButton->popupMode(), QToolButton::InstantPopup);
    QVERIFY(menuButton->menu());
    QCOMPARE(describeMenu(menuButton->menu()), entries);
    // The same commands are also in the menu bar. Were two actions of one window to hold the same
    // shortcut, Qt would call the key ambiguous and trigger neither.
    for (QAction *action : menuButton->menu()->actions())
        QVERIFY(action->shortcut().isEmpty());
}

// Images on the left, the canvas in the middle, the shapes on the right; a wider window
// gives all the extra room to the canvas. A fresh window has the one label "object".
void TestMainWindow::windowLayout()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Vellumark (Beta)"));
    // The three widgets may have different parents, so their own x() values cannot be compared;
    // mapping to the window gives them one common scale.
    const auto left = [&w](QWidget *widget) {
        return widget->mapTo(&w, QPoint(0, 0)).x();
    };
    QWidget *list = w.imageListWidget();
    QWidget *canvas = w.imageCanvas();
    QWidget *pane = w.annotationsPane();
    QVERIFY(left(list) + list->width() <= left(canvas));
    QVERIFY(left(canvas) + canvas->width() <= left(pane));
    QVERIFY(list->width() >= 220);

    const int listWidth = list->width();
    const int paneWidth = pane->width();
    const int canvasWidth = canvas->width();
    w.resize(w.width() + 300, w.height());
    // The new size reaches the child widgets through the event loop, hence the retrying compare.
    // Once the canvas has taken all 300 pixels, the plain checks of the two side widths can
    // follow.
    QTRY_COMPARE(canvas->width(), canvasWidth + 300);
    QCOMPARE(list->width(), listWidth);
    QCOMPARE(pane->width(), paneWidth);

    // The toolbar stays where it is.
    QVERIFY(!w.findChild<QToolBar *>()->isMovable());

    auto *status = w.statusBar()->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY(status && status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("No data loaded. Click 'Load Data' to begin."));
    // The exact lists of label and colour matter to later tests: this default stays only until a
    // scan finds labels in the dataset, as scanLabels() checks.
    QCOMPARE(labelNames(w), QStringList {QStringLiteral("object")});
    QCOMPARE(w.labelList().first().color, QColor(0, 220, 220));
}

// The entries begin with two spaces, and findText() matches the whole text, so they must be
// written here just as the chooser shows them.
void TestMainWindow::shapeChooser_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<ShapeType>("shape");
    QTest::newRow("box") << "  Bounding Box" << ShapeType::BBox;
    QTest::newRow("polygon") << "  Polygon" << ShapeType::Polygon;
    QTest::newRow("line") << "  Line" << ShapeType::Line;
    QTest::newRow("keypoint") << "  Keypoint" << ShapeType::KeyPoint;
    QTest::newRow("rotated") << "  Rotated Box" << ShapeType::RotatedBox;
    QTest::newRow("cuboid") << "  Cuboid" << ShapeType::Cuboid;
    QTest::newRow("ellipse") << "  Ellipse" << ShapeType::Ellipse;
}

void TestMainWindow::shapeChooser()
{
    QFETCH(QString, entry);
    QFETCH(ShapeType, shape);
    MainWindow w;
    auto *combo = w.findChild<QComboBox *>(QStringLiteral("createCombo"));
    // Equal to the number of rows, so a shape added to the chooser fails here until it has a row
    // of its own.
    QCOMPARE(combo->count(), 7);
    const int index = combo->findText(entry);
    QVERIFY(index >= 0);
    // Start from another entry so that choosing this one is a change.
    combo->setCurrentIndex((index + 1) % combo->count());
    // Shows that the detour took effect, also for the last entry, where (6 + 1) % 7 wraps round to
    // 0. Without it the final compare could pass for the shape a new window starts with, even if
    // the chooser did nothing.
    QVERIFY(w.imageCanvas()->currentShape() != shape);
    combo->setCurrentIndex(index);
    QCOMPARE(w.imageCanvas()->currentShape(), shape);
}

// A text field gets two spaces because two presses reach it, the first one and the auto-repeated
// one; the releases type nothing. Where the space bar pans, or the focus is on a button, there is
// no text to compare and the column is empty.
void TestMainWindow::spaceKey_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("pans");
    QTest::addColumn<QString>("typed");
    QTest::newRow("image list") << "list" << true << QString();
    QTest::newRow("canvas") << "canvas" << true << QString();
    QTest::newRow("line edit") << "lineEdit" << false << "  ";
    QTest::newRow("editable combo") << "combo" << false << "  ";
    QTest::newRow("button in another window") << "otherWindow" << false << QString();
}

// Sends press, an auto-repeated release and press, and the final release, as a held key does.
void TestMainWindow::spaceKey()
{
    QFETCH(QString, target);
    QFETCH(bool, pans);
    QFETCH(QString, typed);
    MainWindow w;
    auto *edit = new QLineEdit;
    auto *combo = new QComboBox;
    combo->setEditable(true);
    // The status bar takes ownership of both fields, so the window deletes them. They serve as
    // text inputs inside the main window, in contrast to the button in a window of its own.
    w.statusBar()->addPermanentWidget(edit);
    w.statusBar()->addPermanentWidget(combo);
    w.show();
    // Only the active window can give a widget the keyboard focus, so being visible would not be
    // enough here.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget other;
    auto *button = new QPushButton(QStringLiteral("Press"), &other);
    QSignalSpy clicked(button, &QPushButton::clicked);

    QWidget *focus = nullptr;
    if (target == QLatin1String("list"))
        focus = w.imageListWidget();
    else if (target == QLatin1String("canvas"))
        focus = w.imageCanvas();
    else if (target == QLatin1String("lineEdit"))
        focus = edit;
    else if (target == QLatin1String("combo"))
        focus = combo->lineEdit();
    // The second window is shown for this row alone, since it takes the activation away from the
    // main window.
    if (target == QLatin1String("otherWindow")) {
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        focus = button;
    }
    focus->setFocus();
    QTRY_VERIFY(focus->hasFocus());
    // Asks the application for the receiver, because that is where a real key press would go,
    // whatever widget took the focus in the end.
    QWidget *receiver = QApplication::focusWidget();

    sendSpace(receiver, QEvent::KeyPress, false);
    QCOMPARE(w.imageCanvas()->spaceHeld(), pans);
    sendSpace(receiver, QEvent::KeyRelease, true);
    sendSpace(receiver, QEvent::KeyPress, true);
    // The repeated release and press in between must not end the panning: only a release without
    // the auto-repeat flag does, as the last check shows.
    QCOMPARE(w.imageCanvas()->spaceHeld(), pans);
    sendSpace(receiver, QEvent::KeyRelease, false);
    QVERIFY(!w.imageCanvas()->spaceHeld());

    if (target == QLatin1String("lineEdit"))
        QCOMPARE(edit->text(), typed);
    if (target == QLatin1String("combo"))
        QCOMPARE(combo->currentText(), typed);
    // The space bar still has to work the button: keys in another window must pass through without
    // being taken for panning.
    if (target == QLatin1String("otherWindow"))
        QVERIFY(clicked.count() >= 1);
}

// One row for each of the two ways a button opens something: through its attached menu, or through
// a dialog opened on click.
void TestMainWindow::hoverEndsWhenPopupCloses_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("menu") << "Export / Import";
    QTest::newRow("dialog") << "+/-";
}

// A toolbar button keeps its hover colour while the mouse is over it; the menu or dialog it
// opens takes the mouse away without telling it, so when that closes with the mouse
// elsewhere the button must drop the hover state.
void TestMainWindow::hoverEndsWhenPopupCloses()
{
    QFETCH(QString, button);
    DialogDriver driver;
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QToolButton *target = nullptr;
    for (QToolButton *b : w.findChildren<QToolButton *>()) {
        if (b->text() == button)
            target = b;
    }
    QVERIFY(target);
    // Puts the real mouse well below the toolbar, so that it is elsewhere when the popup closes.
    QCursor::setPos(w.mapToGlobal(QPoint(600, 400)));
    // As the press that opened the popup left it: under the mouse.
    target->setAttribute(Qt::WA_UnderMouse, true);
    // showMenu() returns only after the menu has closed, so what closes it is queued beforehand;
    // the dialog is answered the same way.
    if (target->menu()) {
        driver.expect([](QWidget *popup) { popup->close(); });
        target->showMenu();
    } else {
        driver.expectClick(QStringLiteral("Cancel"));
        target->click();
    }
    // Nothing pending means that the popup did open and took its answer. Without this the hover
    // check could pass although nothing had been shown.
    QCOMPARE(driver.pendingCount(), 0);
    QTRY_VERIFY(!target->underMouse());
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Goes through both directions of the lock: switching it on must leave zoom and offset as they
// are, switching it off must bring the view back to 1.0. The icon's colour has to follow each
// change.
void TestMainWindow::autoZoomLock()
{
    const QString images = mkdir(QStringLiteral("images"));
    writeImages(images, {QStringLiteral("a.png")});
    DialogDriver driver;
    MainWindow w;
    w.show();
    w.loadDataset(images, tmp->filePath(QStringLiteral("ann")));
    QCOMPARE(w.shownIndex(), 0);
    ImageCanvas *canvas = w.imageCanvas();
    // Found by object name, since the button has no caption that toolButton() could look for.
    QToolButton *lock = w.findChild<QToolButton *>(QStringLiteral("autoZoomButton"));
    QVERIFY(iconHasColour(lock->icon(), QColor(0xaa, 0xaa, 0xaa)));

    canvas->zoomIn();
    const double zoomed = canvas->zoom();
    const QPointF offset = canvas->offset();
    // The view must have left 1.0 first, or the checks after locking and unlocking could not tell
    // a kept zoom from a reset one.
    QVERIFY(zoomed > 1.0);
    lock->click();
    QVERIFY(lock->isChecked());
    QVERIFY(iconHasColour(lock->icon(), QColor(0xff, 0x44, 0x44)));
    QCOMPARE(canvas->zoom(), zoomed);
    QCOMPARE(canvas->offset(), offset);

    lock->click();
    QVERIFY(!lock->isChecked());
    QVERIFY(iconHasColour(lock->icon(), QColor(0xaa, 0xaa, 0xaa)));
    QVERIFY(!iconHasColour(lock->icon(), QColor(0xff, 0x44, 0x44)));
    // Unlocking drops the zoom that was held, so no further zoom command is needed to get back.
    QCOMPARE(canvas->zoom(), 1.0);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// With three images the last index is 2. Stepping past either end stays where it is and does not
// wrap round, so "Next" on 2 gives 2 and "Prev" on 0 gives 0.
void TestMainWindow::prevNextAtEnds_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("expected");
    QTest::newRow("prev on first") << 0 << false << 0;
    QTest::newRow("next on last") << 2 << true << 2;
    QTest::newRow("prev in middle") << 1 << false << 0;
    QTest::newRow("next in middle") << 1 << true << 2;
}

void TestMainWindow::prevNextAtEnds()
{
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(int, expected);
    const QString images = mkdir(QStringLiteral("images"));
    writeImages(
        images, {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(images, tmp->filePath(QStringLiteral("ann")));
    w.imageListWidget()->setCurrentRow(start);
    QCOMPARE(w.shownIndex(), start);
    auto *bar = w.findChild<QToolBar *>();
    // Triggers the toolbar action itself, found by its caption, so the connection from the button
    // to the navigation is tested too.
    for (QAction *action : bar->actions()) {
        if (action->text() == (forward ? QStringLiteral("Next >") : QStringLiteral("< Prev")))
            action->trigger();
    }
    QCOMPARE(w.shownIndex(), expected);
    // The shown image and the selected row are separate values, and a step has to move both.
    QCOMPARE(w.imageListWidget()->currentRow(), expected);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Each row names a branch in wiring(). A new row without a branch ends in the QFAIL there.
void TestMainWindow::wiring_data()
{
    QTest::addColumn<QString>("signal");
    QTest::newRow("canvas aboutToChange") << "aboutToChange";
    QTest::newRow("canvas boxesChanged") << "boxesChanged";
    QTest::newRow("canvas selectionChanged") << "selectionChanged";
    QTest::newRow("canvas drawingCoords") << "drawingCoords";
    QTest::newRow("canvas labelChangeRequested") << "canvasLabelChange";
    QTest::newRow("pane selectionRequested") << "selectionRequested";
    QTest::newRow("pane deleteRequested") << "deleteRequested";
    QTest::newRow("pane labelChangeRequested") << "paneLabelChange";
    QTest::newRow("list delegate removeRequested") << "removeRequested";
    QTest::newRow("zoom in button") << "zoomIn";
}

// Each of the window's connections, from the sender's signal to the visible effect.
void TestMainWindow::wiring()
{
    QFETCH(QString, signal);
    const QString images = mkdir(QStringLiteral("images"));
    const QString ann = mkdir(QStringLiteral("ann"));
    writeImages(images, {QStringLiteral("a.png"), QStringLiteral("b.png")});
    // Gives a.png two shapes, "car" at index 0 and "bus" at index 1; the branches below rely on
    // these indexes. b.png has no annotation file.
    QVERIFY(TestData::writeFile(
        ann + QStringLiteral("/a.xml"), annotationXml(boxObject("car") + boxObject("bus"))));
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(images, ann);
    ImageCanvas *canvas = w.imageCanvas();
    AnnotationsPanel *pane = w.annotationsPane();
    // Loading shows the first image with its shapes read from the file, before the scan has run.
    // The branches then act on these two shapes.
    QCOMPARE(canvas->boxes().size(), 2);
    const QString xml = ann + QStringLiteral("/a.xml");

    if (signal == QLatin1String("aboutToChange")) {
        // The snapshot taken on the signal becomes a step once the shapes change.
        const QList<BoxAnnotation> before = canvas->boxes();
        // Plays an edit in the order the undo step needs: announce, change the shapes, report the
        // change. The two signals together make one step, which is why the depth is 1.
        emit canvas->aboutToChange();
        canvas->setBoxes({before.first()});
        emit canvas->boxesChanged();
        QCOMPARE(w.undoDepth(), 1);
        w.onUndo();
        QCOMPARE(canvas->boxes(), before);
    } else if (signal == QLatin1String("boxesChanged")) {
        // Keeps "car" only. The report of the change must reach both the record in memory and the
        // XML file, without a save command.
        canvas->setBoxes({canvas->boxes().first()});
        emit canvas->boxesChanged();
        QCOMPARE(w.imageRecords().first().boxes.size(), 1);
        QCOMPARE(labelsInFile(xml), QStringList {QStringLiteral("car")});
    } else if (signal == QLatin1String("selectionChanged")) {
        canvas->setSelectedIndex(1);
        emit canvas->selectionChanged(1);
        QCOMPARE(pane->list->currentRow(), 1);
    } else if (signal == QLatin1String("drawingCoords")) {
        // Both corners count as part of the box, so the size is 59 - 10 + 1 = 50 by 99 - 20 + 1 =
        // 80 pixels.
        emit canvas->drawingCoords(10, 20, 59, 99);
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
            QStringLiteral("Drawing: (10, 20) to (59, 99)  |  Size: 50 x 80 px"));
    } else if (signal == QLatin1String("canvasLabelChange")) {
        emit canvas->labelChangeRequested(1, QStringLiteral("object"));
        QCOMPARE(canvas->boxes().at(1).label, QStringLiteral("object"));
    } else if (signal == QLatin1String("selectionRequested")) {
        emit pane->selectionRequested(1);
        QCOMPARE(canvas->selectedIndex(), 1);
    } else if (signal == QLatin1String("deleteRequested")) {
        // Removing index 0 takes "car" away, so "bus" is what the file must hold afterwards. This
        // checks that the right shape went and not only that one did.
        emit pane->deleteRequested(0);
        QCOMPARE(canvas->boxes().size(), 1);
        QCOMPARE(labelsInFile(xml), QStringList {QStringLiteral("bus")});
    } else if (signal == QLatin1String("paneLabelChange")) {
        emit pane->labelChangeRequested(0, QStringLiteral("object"));
        QCOMPARE(canvas->boxes().at(0).label, QStringLiteral("object"));
    } else if (signal == QLatin1String("removeRequested")) {
        // The request asks for confirmation first. Answering with Cancel shows that the signal
        // arrives while both records stay in place.
        driver.expectClick(QStringLiteral("Cancel"));
        emit w.imageListWidget()->delegate->removeRequested(1);
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().title, QStringLiteral("Remove Image"));
        QCOMPARE(w.imageRecords().size(), 2);
    } else if (signal == QLatin1String("zoomIn")) {
        w.findChild<QToolButton *>(QStringLiteral("zoomButton_+"))->click();
        QVERIFY(canvas->zoom() > 1.0);
    } else {
        // Without this a row whose name matches no branch would pass without having tested
        // anything.
        QFAIL("unknown row");
    }
    QCOMPARE(driver.unexpectedCount(), 0);
}

// The lists "listed" and "xmlNames" run in parallel: entry i of one belongs to entry i of the
// other. An empty XML name stands for an image that has no annotation file of its own.
void TestMainWindow::listing_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("xmlNames");
    // Capitals sort before small letters, whatever the alphabet says: "A" has code 65 and "b" has
    // 98. In the next row "D.BMP" comes before "c.gif" for the same reason.
    QTest::newRow("character-code order")
        << QStringList {"x.JPG", "b.png", "A.tiff"} << QStringList {"A.tiff", "b.png", "x.JPG"}
        << QStringList {"A.xml", "b.xml", "x.xml"};
    // The last suffix decides, in any mixture of capitals and small letters: "g.Jpg" is listed,
    // "f.png.txt" is not. The content does not count, since notes.txt holds PNG bytes here as
    // well.
    QTest::newRow("hidden, other files and folders left out")
        << QStringList {".hidden.png", "notes.txt", "c.gif", "D.BMP", "e.jpeg", "f.png.txt",
               "g.Jpg"}
        << QStringList {"D.BMP", "c.gif", "e.jpeg", "g.Jpg"}
        << QStringList {"D.xml", "c.xml", "e.xml", "g.xml"};
    QTest::newRow("TIFF and WebP") << QStringList {"c.tiff", "B.TIF", "a.webp", "d.WEBP"}
                                   << QStringList {"B.TIF", "a.webp", "c.tiff", "d.WEBP"}
                                   << QStringList {"B.xml", "a.xml", "c.xml", "d.xml"};
    // Only the last suffix is dropped for the XML name, so "a.b.jpg" gets "a.b.xml". Both photos
    // would lead to "photo.xml"; the first in the list gets it and "photo.png" is left without
    // one.
    QTest::newRow("one file per base name") << QStringList {"photo.jpg", "photo.png", "a.b.jpg"}
                                            << QStringList {"a.b.jpg", "photo.jpg", "photo.png"}
                                            << QStringList {"a.b.xml", "photo.xml", ""};
}

void TestMainWindow::listing()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, xmlNames);
    const QString images = mkdir(QStringLiteral("images"));
    writeImages(images, files);
    // These are traps for the listing: a folder whose name ends in an image suffix, and an image
    // inside a hidden folder. Neither may appear among the rows.
    QDir().mkpath(images + QStringLiteral("/folder.png"));
    QDir().mkpath(images + QStringLiteral("/.hidden"));
    writeImages(images + QStringLiteral("/.hidden"), {QStringLiteral("inside.png")});
    const QString ann = tmp->filePath(QStringLiteral("ann"));

    DialogDriver driver;
    // A later namesake has no file of its own, and the user is told once.
    if (xmlNames.contains(QString()))
        driver.expectClick(QStringLiteral("OK"));
    MainWindow w;
    w.loadDataset(images, ann);
    QCOMPARE(driver.pendingCount(), 0);
    QCOMPARE(driver.unexpectedCount(), 0);
    QCOMPARE(rowTexts(w.imageListWidget()), listed);
    const QList<ImageAnnotations> &records = w.imageRecords();
    QCOMPARE(records.size(), listed.size());
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].imagePath, QDir(images).absoluteFilePath(listed[i]));
        // The image without a file of its own must have an empty path, so that it cannot be tied
        // to the XML of its namesake.
        QCOMPARE(records[i].xmlPath,
            xmlNames[i].isEmpty() ? QString() : ann + QLatin1Char('/') + xmlNames[i]);
        QVERIFY(records[i].boxes.isEmpty());
        QVERIFY(!records[i].dirty);
    }
    QCOMPARE(w.imageListWidget()->currentRow(), 0);
    QCOMPARE(w.shownIndex(), 0);
    // Uniform item sizes keep the delegate's row height for every row.
    ImageListWidget *list = w.imageListWidget();
    QStyleOptionViewItem option;
    option.initFrom(list);
    // Asks the delegate for the height of the first row and then holds each row in the view to it,
    // so a row with another height shows up at once.
    const int rowHeight
        = list->itemDelegate()->sizeHint(option, list->model()->index(0, 0)).height();
    QVERIFY(rowHeight >= 30);
    for (int row = 0; row < list->count(); ++row)
        QCOMPARE(list->rowRect(row).height(), rowHeight);
    auto *status = w.findChild<QLabel *>(QStringLiteral("statusLabel"));
    // loadDataset() has listed the files by the time it returns, but the annotations have still to
    // be scanned, which is what the text tells the user.
    QCOMPARE(status->text(),
        QStringLiteral("Loaded %1 images  |  Scanning annotations in background...")
            .arg(listed.size()));
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Runs the button twice, first cancelled and then accepted. The cancelled run must leave the
// window without folders and without rows.
void TestMainWindow::loadThroughDialog()
{
    const QString images = mkdir(QStringLiteral("images"));
    writeImages(images, {QStringLiteral("a.png"), QStringLiteral("b.png")});
    const QString ann = tmp->filePath(QStringLiteral("ann"));
    DialogDriver driver;
    MainWindow w;
    driver.expectClick(QStringLiteral("cancelButton"));
    toolButton(w, QStringLiteral("Load Data"))->click();
    QVERIFY(w.imagesFolderPath().isEmpty());
    QCOMPARE(w.imageListWidget()->count(), 0);

    // The handler runs while the dialog is open, so it fills in both fields and presses the
    // dialog's own button; the click below returns after that.
    driver.expect([&](QWidget *dialog) {
        auto *load = qobject_cast<LoadDataDialog *>(dialog);
        QVERIFY(load);
        load->imagesEdit->setText(images);
        load->annotationsEdit->setText(ann);
        DialogDriver::clickButton(dialog, QStringLiteral("okButton"));
    });
    toolButton(w, QStringLiteral("Load Data"))->click();
    QCOMPARE(driver.seen().last().title, QStringLiteral("Load Data"));
    QCOMPARE(w.imagesFolderPath(), images);
    QCOMPARE(w.annotationsFolderPath(), ann);
    // Only the path was formed at the start, so finding a folder here means that accepting the
    // dialog created it.
    QVERIFY(QFileInfo(ann).isDir());
    // Opened this way, the folder is listed off the window's thread, so the rows arrive a little
    // later. Tests that call loadDataset() themselves can compare the rows straight away.
    QTRY_COMPARE(rowTexts(w.imageListWidget()), (QStringList {"a.png", "b.png"}));
    QCOMPARE(driver.unexpectedCount(), 0);
}

// What is kept is the row number and not the image. Row 2 is "d.png" before the reload; after
// "a.png" has been added in front, row 2 is "c.png", and that is the one shown.
void TestMainWindow::reloadKeepsRow()
{
    const QString images = mkdir(QStringLiteral("images"));
    writeImages(
        images, {QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("d.png")});
    const QString ann = tmp->filePath(QStringLiteral("ann"));
    DialogDriver driver;
    MainWindow w;
    // With no dataset the reload button asks for folders, as "Load Data" does.
    driver.expectClick(QStringLiteral("cancelButton"));
    toolButton(w, QStringLiteral("\u21BA"))->click();
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().title, QStringLiteral("Load Data"));

    w.loadDataset(images, ann);
    w.imageListWidget()->setCurrentRow(2);
    writeImages(images, {QStringLiteral("a.png")});
    toolButton(w, QStringLiteral("\u21BA"))->click();
    QTRY_COMPARE(rowTexts(w.imageListWidget()), (QStringList {"a.png", "b.png", "c.png", "d.png"}));
    QCOMPARE(w.shownIndex(), 2);
    QCOMPARE(w.imageListWidget()->currentRow(), 2);
    // A fresh scan runs over the reloaded records (the folder is listed off the window's
    // thread, so it may have begun by the time the list shows).
    QTRY_COMPARE(w.scanPosition(), 4);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Without a dataset the call explains itself in a message box and returns false; with one it
// returns true and stays silent. The second half proves the silence by the number of dialogs seen,
// which stays at 1.
void TestMainWindow::requireDataLoaded()
{
    const QString images = mkdir(QStringLiteral("images"));
    writeImages(images, {QStringLiteral("a.png")});
    DialogDriver driver;
    MainWindow w;
    driver.expectClick(QStringLiteral("OK"));
    QVERIFY(!w.requireDataLoaded());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().title, QStringLiteral("No Data Loaded"));
    QCOMPARE(driver.seen().first().text,
        QStringLiteral("Please click <b>Load Data</b> first and point Vellumark to your\n"
                       "images directory and annotations directory\n(they can be empty "
                       "folders if you are starting fresh)."));

    // The loaded folder has an image but no annotations at all, and that is enough to count as
    // data.
    w.loadDataset(images, tmp->filePath(QStringLiteral("ann")));
    QVERIFY(w.requireDataLoaded());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Steps through the scan by hand, one slice at a time. With 17 images and 8 to a slice the scan
// stops at 8 and 16 and finishes with a last slice of one image at 17.
void TestMainWindow::scanSlices()
{
    const QString images = mkdir(QStringLiteral("images"));
    const QString ann = mkdir(QStringLiteral("ann"));
    QStringList names;
    for (int i = 0; i < 17; ++i)
        names.append(QStringLiteral("img%1.png").arg(i, 2, 10, QLatin1Char('0')));
    writeImages(images, names);
    for (int i = 0; i < 17; ++i) {
        QVERIFY(
            TestData::writeFile(ann + QStringLiteral("/img%1.xml").arg(i, 2, 10, QLatin1Char('0')),
                annotationXml(boxObject("label" + QByteArray::number(i)))));
    }
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(images, ann);
    // Loading only starts the scan. The test does not go back to the event loop before the slices
    // below, so each step is the one it asks for.
    QVERIFY(w.isScanning());
    auto *classCombo = w.findChild<QComboBox *>(QStringLiteral("classCombo"));
    auto *status = w.findChild<QLabel *>(QStringLiteral("statusLabel"));
    ImageListWidget *list = w.imageListWidget();

    const QList<int> ends = {8, 16, 17};
    for (int slice = 0; slice < ends.size(); ++slice) {
        w.scanNextBatch();
        QCOMPARE(w.scanPosition(), ends[slice]);
        for (int row = 0; row < names.size(); ++row) {
            // The markers must follow the scan position exactly: after the first slice rows 0 to 7
            // carry one and rows 8 to 16 do not yet.
            const bool marked = row < ends[slice];
            QCOMPARE(list->rowText(row), marked ? names[row] + QStringLiteral("  *") : names[row]);
        }
        // Progress is not reported for so short a scan; scanStatusTexts() covers when it is.
        QVERIFY(!status->text().contains(QStringLiteral("Scanning annotations:")));
        const bool last = slice == ends.size() - 1;
        // The default label stands in until the scan has found the dataset's own.
        QCOMPARE(classCombo->count(), last ? 17 : 1);
        QCOMPARE(w.isScanning(), !last);
    }
    // Labels stand in the order of the files they were found in, which the two-digit names keep
    // the same as the order of the numbers.
    QCOMPARE(comboTexts(classCombo).mid(0, 2), (QStringList {"label0", "label1"}));
    // By the end of the scan the colours of the labels have been stored beside the annotations.
    QVERIFY(QFileInfo::exists(ann + QStringLiteral("/label_colors.json")));

    const QString xml = ann + QStringLiteral("/img03.xml");
    QCOMPARE(list->rowToolTip(3),
        QDir(images).absoluteFilePath(names[3]) + QStringLiteral("\nAnnotations: ") + xml);
    // Deleting the file behind the window's back and then updating the row shows that marker and
    // tooltip follow what is on disk.
    QVERIFY(QFile::remove(xml));
    w.updateImageListItem(3);
    QCOMPARE(list->rowText(3), names[3]);
    QCOMPARE(list->rowToolTip(3),
        QDir(images).absoluteFilePath(names[3]) + QStringLiteral("\nNo annotations yet"));
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Each row is the XML of one file and the labels the scan should take from it, in order. Together
// they set out what counts as a label: the name of an object itself, in either spelling of the
// element, and no name from anywhere else.
void TestMainWindow::scanLabels_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("added");
    QTest::newRow("name") << annotationXml(boxObject("car")) << QStringList {"car"};
    QTest::newRow("n element") << annotationXml("<object><n>dog</n><type>keypoint</type></object>")
                               << QStringList {"dog"};
    // The stray name sits one level deeper, inside the box, and must not replace or join the
    // object's own.
    QTest::newRow("name inside bndbox") << annotationXml(
        "<object><name>car</name><bndbox><name>stray</name><xmin>1</xmin>"
        "</bndbox></object>") << QStringList {"car"};
    // Parts of a person have names and boxes like objects do, but they belong to the object around
    // them and add no label.
    QTest::newRow("person layout parts")
        << annotationXml("<object><name>person</name><part><name>head</name><bndbox>"
                         "<xmin>1</xmin></bndbox></part><part><name>hand</name></part>"
                         "<part><n>foot</n></part></object>")
        << QStringList {"person"};
    QTest::newRow("attribute names")
        << annotationXml("<object><name>car</name><attributes><attribute><name>occluded"
                         "</name><value>no</value></attribute></attributes></object>")
        << QStringList {"car"};
    // Labels are told apart by letter case, while exact repeats count once: three objects give two
    // labels.
    QTest::newRow("letter case differs")
        << annotationXml(boxObject("Car") + boxObject("car") + boxObject("Car"))
        << QStringList {"Car", "car"};
    QTest::newRow("the default label")
        << annotationXml(boxObject("object")) << QStringList {"object"};
    // Blanks and line breaks around a name are dropped, and a name with nothing else in it is no
    // label.
    QTest::newRow("trimmed, empty left out")
        << annotationXml(boxObject("  truck \n") + boxObject("   ")) << QStringList {"truck"};
    QTest::newRow("name outside object")
        << annotationXml("<name>folder</name>" + boxObject("bus")) << QStringList {"bus"};
    // A file with a document type declaration gives no labels, even though the object in it could
    // be read.
    QTest::newRow("document type declaration")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE annotation [<!ENTITY e \"boom\">]>"
                      "<annotation><object><name>car</name></object></annotation>")
        << QStringList {};
    // The wrong closing tag stops the reading. By then the name "bus" has been read and is kept,
    // as is "car"; the object named "late" comes after the error and is lost.
    QTest::newRow("error keeps earlier labels")
        << QByteArray("<annotation><object><name>car</name></object><object><name>bus"
                      "</name></objekt><object><name>late</name></object></annotation>")
        << QStringList {"car", "bus"};
}

void TestMainWindow::scanLabels()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, added);
    const QString images = mkdir(QStringLiteral("images"));
    const QString ann = mkdir(QStringLiteral("ann"));
    writeImages(images, {QStringLiteral("a.png"), QStringLiteral("b.png")});
    // The file belongs to the second image. The first one is shown on loading, so labels found
    // here come from the scan and not from showing an image.
    QVERIFY(TestData::writeFile(ann + QStringLiteral("/b.xml"), xml));
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(images, ann);
    // Two images fit in a single slice of eight, so one call finishes the scan.
    w.scanNextBatch();
    QVERIFY(!w.isScanning());
    // The default label only when the dataset has none of its own.
    const QStringList expected = added.isEmpty() ? QStringList {QStringLiteral("object")} : added;
    QCOMPARE(labelNames(w), expected);
    // A label's colour follows from its position in the list, counted from 0, and not from its
    // name.
    for (int i = 0; i < w.labelList().size(); ++i)
        QCOMPARE(w.labelList().at(i).color, labelPalette(i));
    // The marker says that a file exists and not that it could be read: it is there for the row
    // whose XML yields no labels too.
    QCOMPARE(w.imageListWidget()->rowText(1), QStringLiteral("b.png  *"));
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Loads a second dataset while the first is still being scanned. Results of the first may arrive
// afterwards, and none of them may show in the rows, the position or the labels of the second.
void TestMainWindow::secondLoadRestartsScan()
{
    const QString first = mkdir(QStringLiteral("first"));
    const QString firstAnn = mkdir(QStringLiteral("first_ann"));
    const QString second = mkdir(QStringLiteral("second"));
    const QString ann = mkdir(QStringLiteral("ann"));
    QStringList firstNames;
    QStringList secondNames;
    // Enough files that the first scan's workers are still reading when the second load comes.
    for (int i = 0; i < 600; ++i) {
        firstNames.append(QStringLiteral("f%1.png").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(TestData::writeFile(
            firstAnn + QStringLiteral("/f%1.xml").arg(i, 3, 10, QLatin1Char('0')),
            annotationXml(boxObject("old" + QByteArray::number(i)))));
    }
    // The second dataset's list is its own: nothing of the first carries over.
    QStringList expectedLabels;
    for (int i = 0; i < 20; ++i) {
        secondNames.append(QStringLiteral("s%1.png").arg(i, 2, 10, QLatin1Char('0')));
        // Only images with an even number get a file, so the expected labels are s0, s2 and so on
        // to s18, ten in all, and every other row stays unmarked.
        if (i % 2 == 1)
            continue;
        QVERIFY(
            TestData::writeFile(ann + QStringLiteral("/s%1.xml").arg(i, 2, 10, QLatin1Char('0')),
                annotationXml(boxObject("s" + QByteArray::number(i)))));
        expectedLabels.append(QStringLiteral("s%1").arg(i));
    }
    writeImages(first, firstNames);
    writeImages(second, secondNames);
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(first, firstAnn);
    // One slice by hand leaves the first scan at 8 of 600, certainly begun and far from done.
    w.scanNextBatch();
    QCOMPARE(w.scanPosition(), 8);
    QVERIFY(w.isScanning());

    w.loadDataset(second, ann);
    // The position belongs to the dataset being scanned, so it starts again from 0 with the new
    // list.
    QCOMPARE(w.scanPosition(), 0);
    QVERIFY(w.isScanning());
    QTRY_VERIFY(!w.isScanning());
    // Whatever the abandoned scan still read arrives now, and must change nothing.
    w.annotationScanner()->waitForWorkers();
    // Only the event loop delivers what the workers posted, so it has to run after they have
    // finished. The other way round, a late result could slip past the checks below.
    QCoreApplication::processEvents();
    QCOMPARE(w.scanPosition(), secondNames.size());
    for (int row = 0; row < secondNames.size(); ++row) {
        const QString marker = row % 2 == 0 ? QStringLiteral("  *") : QString();
        QCOMPARE(w.imageListWidget()->rowText(row), secondNames[row] + marker);
    }
    QCOMPARE(labelNames(w), expectedLabels);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// The scan as the user meets it, read by the workers and shown from the event loop, over
// several chunks: the markers, tooltips and labels are those of reading the files in order.
void TestMainWindow::backgroundScanResults()
{
    const QString images = mkdir(QStringLiteral("images"));
    const QString ann = mkdir(QStringLiteral("ann"));
    QStringList names;
    QStringList expectedLabels;
    // Builds the expected list by the rule the scan follows: a label enters when first met and
    // keeps its place when it comes again.
    const auto expect = [&expectedLabels](const QString &label) {
        if (!expectedLabels.contains(label))
            expectedLabels.append(label);
    };
    for (int i = 0; i < 300; ++i) {
        const QString stem = QStringLiteral("img%1").arg(i, 3, 10, QLatin1Char('0'));
        names.append(stem + QStringLiteral(".png"));
        QByteArray xml;
        if (i % 3 == 2)
            continue;
        // This file is refused for its declaration, so nothing is added to the expected labels,
        // but its row must still carry the marker.
        if (i == 10) {
            xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE annotation [<!ENTITY e \"boom\">]>"
                  "<annotation><object><name>dtd</name></object></annotation>";
        } else if (i == 20) {
            xml = "<annotation><object><name>broken</name></objekt><object><name>late</name>"
                  "</object></annotation>";
            expect(QStringLiteral("broken"));
        } else {
            // New labels turn up far into the list, so chunks merged in the order they finish
            // would give another result. The first files give first0, L0, Z, L1, L3, L4 and L2;
            // first100, first150 and first250 follow much later. Image 50 has no file, as 50 % 3
            // is 2, and so adds nothing.
            const QByteArray late = i % 50 == 0 ? "first" + QByteArray::number(i) : "Z";
            xml = annotationXml(boxObject(late) + boxObject("L" + QByteArray::number(i % 5)));
            expect(QString::fromLatin1(late));
            expect(QStringLiteral("L%1").arg(i % 5));
        }
        QVERIFY(TestData::writeFile(ann + QLatin1Char('/') + stem + QStringLiteral(".xml"), xml));
    }
    writeImages(images, names);
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(images, ann);
    // Three hundred files can take longer than the five seconds the plain macro allows on a slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning(), 20000);
    QCOMPARE(labelNames(w), expectedLabels);
    auto *classCombo = w.findChild<QComboBox *>(QStringLiteral("classCombo"));
    QCOMPARE(comboTexts(classCombo), expectedLabels);
    for (int row = 0; row < names.size(); ++row) {
        const bool hasFile = row % 3 != 2;
        // The XML name is the image's name without its last suffix, the same rule that listing()
        // checks.
        const QString xmlPath = ann + QLatin1Char('/') + QFileInfo(names[row]).completeBaseName()
            + QStringLiteral(".xml");
        QCOMPARE(w.imageListWidget()->rowText(row),
            hasFile ? names[row] + QStringLiteral("  *") : names[row]);
        if (hasFile)
            QCOMPARE(w.imageListWidget()->rowToolTip(row),
                QDir(images).absoluteFilePath(names[row]) + QStringLiteral("\nAnnotations: ")
                    + xmlPath);
    }
    QVERIFY(QFileInfo::exists(ann + QStringLiteral("/label_colors.json")));
    QCOMPARE(driver.unexpectedCount(), 0);
}

// Progress shows at slice ends that are multiples of 150, so at every 600 images; the end of
// the scan brings back the shown image's summary.
void TestMainWindow::scanStatusTexts()
{
    const QString images = mkdir(QStringLiteral("images"));
    QStringList names;
    // Four digits keep the order by name the same as the order by number up to img1299.
    for (int i = 0; i < 1300; ++i)
        names.append(QStringLiteral("img%1.png").arg(i, 4, 10, QLatin1Char('0')));
    writeImages(images, names);
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(images, mkdir(QStringLiteral("ann")));
    auto *status = w.findChild<QLabel *>(QStringLiteral("statusLabel"));
    // Two lists run in parallel: the texts seen, and the scan position at which each appeared. The
    // text left by loading is entered first, at position 0.
    QStringList seen = {status->text()};
    QList<int> changedAt = {0};
    while (w.isScanning()) {
        // Slices end at multiples of 8. Neither 150, 300 nor 450 is one, and 600 = 75 x 8 is the
        // first that is, which is why the text changes at 600 and 1200 only. The last slice then
        // covers the 4 images from 1296 to 1300.
        w.scanNextBatch();
        if (status->text() != seen.last()) {
            seen.append(status->text());
            changedAt.append(w.scanPosition());
        }
    }
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen.mid(0, 3),
        (QStringList {
            QStringLiteral("Loaded 1300 images  |  Scanning annotations in background..."),
            QStringLiteral("Scanning annotations: 600 / 1300..."),
            QStringLiteral("Scanning annotations: 1200 / 1300...")}));
    // The shown image's summary; its zoom part depends on the canvas's size.
    QVERIFY2(seen.last().startsWith(QStringLiteral(
                 "Image 1 / 1300   |   0 of 1300 annotated   |   img0000.png   |   4 x 3 px")),
        qPrintable(seen.last()));
    QVERIFY(seen.last().endsWith(QStringLiteral("No annotations")));
    QCOMPARE(changedAt, (QList<int> {0, 600, 1200, 1300}));
    QCOMPARE(driver.unexpectedCount(), 0);
}

void TestMainWindow::emptyFolder()
{
    const QString images = mkdir(QStringLiteral("images"));
    const QString empty = mkdir(QStringLiteral("empty"));
    writeImages(images, {QStringLiteral("a.png")});
    // The helper writes PNG bytes into this file too; its suffix alone keeps it off the list.
    writeImages(empty, {QStringLiteral("readme.txt")});
    DialogDriver driver;
    MainWindow w;
    // A dataset with an image comes first, so that the second load has something to clear: rows,
    // records and the shown image must all go.
    w.loadDataset(images, tmp->filePath(QStringLiteral("ann")));
    w.loadDataset(empty, tmp->filePath(QStringLiteral("ann")));
    QCOMPARE(w.imageListWidget()->count(), 0);
    QVERIFY(w.imageRecords().isEmpty());
    // An index of -1 stands for no image shown.
    QCOMPARE(w.shownIndex(), -1);
    QVERIFY(!w.isScanning());
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
        QStringLiteral("No images found in: ") + empty);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// An empty title means that the dialog should accept. In the expected texts %1 stands for the full
// annotations path and %2 for the full images path, both known only once the temporary folder
// exists.
void TestMainWindow::acceptCheck_data()
{
    QTest::addColumn<QString>("images");
    QTest::addColumn<QString>("annotations");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("no images folder") << ""
                                      << "ann"
                                      << "Missing folder"
                                      << "Please select an images folder.";
    QTest::newRow("blank images folder") << "   "
                                         << "ann"
                                         << "Missing folder"
                                         << "Please select an images folder.";
    QTest::newRow("no annotations folder") << "images"
                                           << ""
                                           << "Missing folder"
                                           << "Please select an annotations folder.";
    // file.txt is a plain file, so no folder can be made beneath it, and the attempt has to end in
    // a message.
    QTest::newRow("folder under a file") << "images"
                                         << "file.txt/annotations"
                                         << "Error"
                                         << "Could not create annotations folder:\n%1";
    QTest::newRow("typed images folder missing") << "gone"
                                                 << "ann"
                                                 << "Missing folder"
                                                 << "The images folder does not exist:\n%2";
    // A path starting with a dot is refused in either field, even where such a folder might exist,
    // because its meaning would depend on the folder the program was started from.
    QTest::newRow("relative images folder") << "./images"
                                            << "ann"
                                            << "Missing folder"
                                            << "Please give the full path of the folder:\n./images";
    QTest::newRow("relative annotations folder")
        << "images"
        << "./ann"
        << "Missing folder"
        << "Please give the full path of the folder:\n./ann";
    QTest::newRow("creates missing parents") << "images"
                                             << "new/deeper/ann"
                                             << ""
                                             << "";
    // The same folder may serve for images and annotations, and an existing folder is taken as it
    // is.
    QTest::newRow("existing folder") << "images"
                                     << "images"
                                     << ""
                                     << "";
}

void TestMainWindow::acceptCheck()
{
    QFETCH(QString, images);
    QFETCH(QString, annotations);
    QFETCH(QString, title);
    QFETCH(QString, text);
    mkdir(QStringLiteral("images"));
    QVERIFY(TestData::writeFile(tmp->filePath(QStringLiteral("file.txt")), "x"));
    // Names become full paths in the temporary folder, except for blank ones and those beginning
    // with a dot: these must reach the dialog as written, or the rows about them would test
    // something else.
    const auto inTmp = [this](const QString &name) {
        return name.trimmed().isEmpty() || name.startsWith(QLatin1Char('.')) ? name
                                                                             : tmp->filePath(name);
    };
    LoadDataDialog dialog(nullptr, QString(), QString());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Load Data"));
    QCOMPARE(
        dialog.annotationsEdit->placeholderText(), QStringLiteral("(choose or type a folder)"));
    // Typed as a user would, so that a field that took no typing fails here.
    QTest::keyClicks(dialog.imagesEdit, inTmp(images));
    QTest::keyClicks(dialog.annotationsEdit, inTmp(annotations));
    QCOMPARE(dialog.imagesEdit->text(), inTmp(images));

    DialogDriver driver;
    if (!title.isEmpty())
        driver.expectClick(QStringLiteral("OK"));
    dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    if (title.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Accepting has created the annotations folder, with its parents where the row asks for
        // "new/deeper/ann".
        QVERIFY(QFileInfo(inTmp(annotations)).isDir());
        QVERIFY(driver.seen().isEmpty());
        return;
    }
    // Rejected is also the value a dialog has before it finishes, so this says no more than that
    // the folders were not accepted. The message box checked next tells why.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().title, title);
    // Uses replace() and not arg(), since most of the texts have no marker and arg() would warn
    // about that.
    text.replace(QLatin1String("%1"), inTmp(annotations));
    text.replace(QLatin1String("%2"), inTmp(images));
    QCOMPARE(driver.seen().first().text, text);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// The columns state both fields before and after a folder is chosen, by names within the temporary
// folder; an empty name stays an empty field.
void TestMainWindow::chooserPrefill_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("annotationsBefore");
    QTest::addColumn<QString>("chooserTitle");
    QTest::addColumn<QString>("imagesAfter");
    QTest::addColumn<QString>("annotationsAfter");
    // With no annotations folder given, choosing the images folder proposes "annotations" inside
    // it. The next row shows that a folder already given is not overwritten.
    QTest::newRow("images, annotations empty") << "changeImagesButton"
                                               << ""
                                               << "Select images folder"
                                               << "chosen"
                                               << "chosen/annotations";
    QTest::newRow("images, annotations kept") << "changeImagesButton"
                                              << "kept"
                                              << "Select images folder"
                                              << "chosen"
                                              << "kept";
    // It does not work the other way round: choosing the annotations folder leaves the images
    // field empty.
    QTest::newRow("annotations") << "changeAnnotationsButton"
                                 << ""
                                 << "Select annotations folder"
                                 << ""
                                 << "chosen";
}

void TestMainWindow::chooserPrefill()
{
    QFETCH(QString, button);
    QFETCH(QString, annotationsBefore);
    QFETCH(QString, chooserTitle);
    QFETCH(QString, imagesAfter);
    QFETCH(QString, annotationsAfter);
    const QString chosen = mkdir(QStringLiteral("chosen"));
    const auto inTmp = [this](const QString &name) {
        return name.isEmpty() ? name : tmp->filePath(name);
    };
    LoadDataDialog dialog(nullptr, QString(), inTmp(annotationsBefore));
    DialogDriver driver;
    // The handler answers the chooser while the click below is still waiting for it, and checks on
    // the way that it offers folders only.
    driver.expect([&](QWidget *chooser) {
        auto *fileDialog = qobject_cast<QFileDialog *>(chooser);
        QVERIFY(fileDialog);
        QCOMPARE(fileDialog->fileMode(), QFileDialog::Directory);
        QVERIFY(fileDialog->testOption(QFileDialog::ShowDirsOnly));
        DialogDriver::acceptFileDialog(fileDialog, chosen);
    });
    dialog.findChild<QPushButton *>(button)->click();
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().title, chooserTitle);
    QCOMPARE(dialog.imagesFolder(), inTmp(imagesAfter));
    QCOMPARE(dialog.annotationsFolder(), inTmp(annotationsAfter));
    // Without an images folder the dialog would refuse to close, as acceptCheck() shows, so this
    // row ends here.
    if (imagesAfter.isEmpty())
        return;
    dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The proposed folder was only text in the field until the dialog was accepted.
    QVERIFY(QFileInfo(inTmp(annotationsAfter)).isDir());
    QCOMPARE(driver.unexpectedCount(), 0);
}

// The window takes the available size less 16 in width and 40 in height for the frame, and at most
// 1280 x 800. So 1024 x 768 gives 1008 x 728, 1296 x 840 just reaches the limit, and 1600 x 1000
// stays at it.
void TestMainWindow::windowFitsScreen_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024 x 768") << QSize(1024, 768) << QSize(1008, 728);
    QTest::newRow("1280 x 800, less the frame") << QSize(1280, 800) << QSize(1264, 760);
    QTest::newRow("room for the frame") << QSize(1296, 840) << QSize(1280, 800);
    QTest::newRow("1600 x 1000") << QSize(1600, 1000) << QSize(1280, 800);
}

void TestMainWindow::windowFitsScreen()
{
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    QCOMPARE(MainWindow::fittedWindowSize(available), size);
    // After the sums, a real window on the screen the test runs on must have used the same
    // function for its starting size.
    MainWindow w;
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    QCOMPARE(w.size(), MainWindow::fittedWindowSize(screen));
    QVERIFY(w.width() <= screen.width() && w.height() <= screen.height());
}

// At the size a 1024 x 768 screen gives, the six menus lie on the visible menu bar and hold
// every command of the toolbar with its keys.
void TestMainWindow::menuBarHoldsEveryCommand()
{
    MainWindow w;
    w.resize(MainWindow::fittedWindowSize(QSize(1024, 768)));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMenuBar *bar = w.menuBar();
    QStringList titles;
    QHash<QString, QAction *> entries;
    for (QAction *menu : bar->actions()) {
        titles.append(entryNameAndKeys(menu).first);
        QVERIFY(bar->rect().contains(bar->actionGeometry(menu)));
        collectEntries(menu->menu(), &entries);
    }
    QCOMPARE(titles, (QStringList {"File", "Edit", "View", "Export / Import", "Tools", "Help"}));

    // "Open Recent" is the entry that opens a submenu, and "object" is the default label of a new
    // window, which is offered as a menu entry like a command.
    QStringList wanted {"Load Data...", "Reload Folders", "Open Recent", "Save Annotations", "Quit",
        "Undo", "Redo", "Copy", "Paste", "Select All", "Delete Selected", "Manage Labels...",
        "Zoom In", "Zoom Out", "Fit Image to Window", "Auto-Zoom Lock", "Next Image",
        "Previous Image", "User Guide", "object"};
    // The toolbar menus are read from the window, so a command added to one of them is wanted in
    // the menu bar without a change here. The texts are compared as they stand with names stripped
    // of mnemonics.
    for (const QString &button : {QStringLiteral("Edit"), QStringLiteral("Export / Import")}) {
        for (QAction *action : toolButton(w, button)->menu()->actions()) {
            if (!action->isSeparator())
                wanted.append(action->text());
        }
    }
    // A shape added to ShapeKinds::all() is likewise wanted in a menu at once.
    for (const ShapeKind &kind : ShapeKinds::all())
        wanted.append(kind.chooserText);
    for (const QString &name : wanted)
        QVERIFY2(entries.contains(name), qPrintable(name + QStringLiteral(" is in no menu")));

    // These are the keys as shown to the user, the part of the entry's text after the tab. A
    // command with several keys lists them in one string, so their order counts.
    const QList<QPair<QString, QString>> keys
        = {{"Undo", "Ctrl+Z"}, {"Redo", "Ctrl+Shift+Z, Ctrl+Y"}, {"Save Annotations", "Ctrl+S"},
            {"Quit", "Ctrl+Q"}, {"User Guide", "F1"}, {"Next Image", "D, Right, Page Down"},
            {"Previous Image", "A, Left, Page Up"}, {"Fit Image to Window", "F"},
            {"Delete Selected", "Delete"}, {"Bounding Box", "B"}, {"Polygon", "P"}, {"Line", "L"},
            {"Keypoint", "K"}, {"Rotated Box", "R"}, {"Cuboid", "C"}, {"Ellipse", "E"},
            {"object", "1"}, {"Pre-label Image", "Ctrl+I"}};
    for (const auto &[name, shown] : keys)
        QCOMPARE(entryNameAndKeys(entries.value(name)).second, shown);

    // Being listed is not enough: triggering one entry shows that the menu reaches the canvas.
    entries.value(QStringLiteral("Polygon"))->trigger();
    QCOMPARE(w.imageCanvas()->currentShape(), ShapeType::Polygon);
}

// In a window too narrow for the toolbar, the overflow opens as a second row in full, not
// cut off at the row's height.
void TestMainWindow::toolBarOverflowOpensBelowRow()
{
    MainWindow w;
    w.resize(800, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *bar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    // Taken before the overflow opens, as the measure the opened bar has to exceed at the end.
    const int rowHeight = bar->height();
    QVERIFY(rowHeight >= 34);
    QToolButton *help = toolButton(w, QStringLiteral("Help"));
    // Help is the last item of the bar, so it is the first to disappear when the width runs out.
    QVERIFY(!help->isVisible());
    // This is the object name Qt itself gives to the button that opens a toolbar's overflow.
    auto *extension = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(extension && extension->isVisible());
    extension->click();
    QTRY_VERIFY(help->isVisible());
    // The button's geometry is in the toolbar's coordinates, so lying within the bar's rectangle
    // means that the bar has grown round the second row.
    QTRY_VERIFY(bar->rect().contains(help->geometry()));
    QVERIFY(bar->height() > rowHeight);
}

void TestMainWindow::recentDatasetList_data()
{
    // An entry "x" stands for the images folder /d/x and its annotations folder /d/x/ann.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("after");
    QStringList ten;
    // Stands for a full list, "0" to "9", newest first. Opening "new" drops "9" off the end, while
    // opening "9" moves it to the front and drops nothing; both results are the opened one
    // followed by "0" to "8".
    for (int i = 0; i < 10; ++i)
        ten.append(QString::number(i));
    QTest::newRow("first") << QStringList() << "a" << QStringList {"a"};
    QTest::newRow("new in front") << QStringList {"a", "b"} << "c" << QStringList {"c", "a", "b"};
    QTest::newRow("reopened moves to front")
        << QStringList {"a", "b", "c"} << "b" << QStringList {"b", "a", "c"};
    // The slash at the end is the whole difference: both spellings mean one folder, so the entry
    // moves to the front and is not added again.
    QTest::newRow("same folders written differently")
        << QStringList {"a", "b"} << "b/" << QStringList {"b", "a"};
    // The part after the colon names another annotations folder: "a:other" is /d/a with /d/other.
    // An entry is the pair of folders, so the same images may be listed twice.
    QTest::newRow("other annotations folder is another entry")
        << QStringList {"a"} << "a:other" << QStringList {"a:other", "a"};
    QTest::newRow("at most ten") << ten << "new" << QStringList {"new"} + ten.mid(0, 9);
    QTest::newRow("reopening the tenth keeps ten")
        << ten << "9" << QStringList {"9"} + ten.mid(0, 9);
}

void TestMainWindow::recentDatasetList()
{
    QFETCH(QStringList, before);
    QFETCH(QString, opened);
    QFETCH(QStringList, after);
    // Turns the short form into folders. The path is cleaned before "/ann" is added, so for "b/"
    // the annotations folder is still /d/b/ann and only the images folder is written differently.
    const auto folders = [](const QString &entry) {
        const QString images = QStringLiteral("/d/") + entry.section(QLatin1Char(':'), 0, 0);
        const QString annotations = entry.contains(QLatin1Char(':'))
            ? QStringLiteral("/d/") + entry.section(QLatin1Char(':'), 1)
            : QDir::cleanPath(images) + QStringLiteral("/ann");
        return RecentFolders::DatasetFolders {images, annotations};
    };
    QList<RecentFolders::DatasetFolders> list;
    for (const QString &entry : before)
        list.append(folders(entry));
    QList<RecentFolders::DatasetFolders> expected;
    for (const QString &entry : after)
        expected.append(folders(entry));
    // Works on a list handed to it, so the rule is tested without the stored recent datasets.
    const QList<RecentFolders::DatasetFolders> result
        = RecentFolders::withOpened(list, folders(opened));
    QCOMPARE(result.size(), expected.size());
    for (int i = 0; i < result.size(); ++i) {
        // Compared after cleaning because either spelling of the same folder will do.
        QCOMPARE(QDir::cleanPath(result[i].images), QDir::cleanPath(expected[i].images));
        QCOMPARE(result[i].annotations, expected[i].annotations);
    }
}

// A new window's Load Data starts with the dataset opened last; File > Open Recent opens an
// earlier one and makes its annotations folder again when it has gone.
void TestMainWindow::recentDatasetsReopen()
{
    const QString first = mkdir(QStringLiteral("first"));
    const QString second = mkdir(QStringLiteral("second"));
    writeImages(first, {QStringLiteral("a.png")});
    writeImages(second, {QStringLiteral("b.png")});
    const QString firstAnn = tmp->filePath(QStringLiteral("first_ann"));
    const QString secondAnn = tmp->filePath(QStringLiteral("second_ann"));
    {
        // This window is gone before the next one is made, so what the second window knows must
        // come from the stored list. Loading the second dataset twice must leave a single entry
        // for it.
        MainWindow w;
        w.loadDataset(first, firstAnn);
        w.loadDataset(second, secondAnn);
        w.loadDataset(second, secondAnn);
    }
    QDir(firstAnn).removeRecursively();
    DialogDriver driver;
    MainWindow w;
    driver.expect([&](QWidget *dialog) {
        auto *load = qobject_cast<LoadDataDialog *>(dialog);
        QVERIFY(load);
        QCOMPARE(load->imagesEdit->text(), second);
        QCOMPARE(load->annotationsEdit->text(), secondAnn);
        DialogDriver::clickButton(dialog, QStringLiteral("cancelButton"));
    });
    // Both fields must be filled with the newest dataset, and cancelling afterwards must not load
    // it.
    w.onLoadData();
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(w.imagesFolderPath().isEmpty());

    auto *recent = w.findChild<QMenu *>(QStringLiteral("recentMenu"));
    // The menu is filled on this signal, so its actions are read only after it.
    emit recent->aboutToShow();
    QStringList texts;
    for (QAction *action : recent->actions())
        texts.append(entryNameAndKeys(action).first);
    // Newest first, each with its number, then a separator, which appears here as an empty text,
    // and the entry that clears the list.
    QCOMPARE(texts,
        (QStringList {QStringLiteral("1  %1   (annotations: %2)").arg(second, secondAnn),
            QStringLiteral("2  %1   (annotations: %2)").arg(first, firstAnn), QString(),
            QStringLiteral("Clear Menu")}));
    // Index 1 is the older dataset, the one whose annotations folder has just been deleted.
    recent->actions().at(1)->trigger();
    QCOMPARE(w.imagesFolderPath(), first);
    QVERIFY(QFileInfo(firstAnn).isDir());
    QTRY_COMPARE(rowTexts(w.imageListWidget()), QStringList {QStringLiteral("a.png")});
    // Reopening counts as opening, so the older dataset has moved to the front of the stored list.
    QCOMPARE(RecentFolders::datasets().first().images, first);
    QCOMPARE(driver.unexpectedCount(), 0);
}

// An export's file dialog starts in the images folder, then where the last export went.
void TestMainWindow::exportDialogsStartByDataset()
{
    const QString images = mkdir(QStringLiteral("images"));
    const QString out = mkdir(QStringLiteral("out"));
    writeImages(images, {QStringLiteral("a.png")});
    DialogDriver driver;
    MainWindow w;
    w.loadDataset(images, tmp->filePath(QStringLiteral("ann")));
    QStringList starts;
    // Answers are used in the order they are queued: this one takes the file dialog of the COCO
    // export, the next one the message at its end. Each handler notes the starting folder before
    // it closes the dialog.
    driver.expect([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        starts.append(files->directory().absolutePath());
        DialogDriver::acceptFileDialog(dialog, out + QStringLiteral("/coco.json"));
    });
    driver.expectClick(QStringLiteral("OK"));
    w.onExportCoco();
    driver.expect([&](QWidget *dialog) {
        starts.append(qobject_cast<QFileDialog *>(dialog)->directory().absolutePath());
        qobject_cast<QDialog *>(dialog)->reject();
    });
    // The second export is of another format, which shows that the remembered folder is shared
    // between them. It is cancelled, since its starting folder is all that is wanted.
    w.onExportCsv();
    QCOMPARE(starts, (QStringList {images, out}));
    // Dialog 0 was the first file dialog, 1 the message after it, and 2 the second file dialog.
    QCOMPARE(driver.seen().at(1).title, QStringLiteral("Export complete"));
    QVERIFY(driver.seen().at(1).text.contains(out));
    QCOMPARE(driver.unexpectedCount(), 0);
}

// The first eight colours are those stored label files carry; twenty labels get twenty
// colours that stay apart.
void TestMainWindow::paletteKeepsLabelsApart()
{
    const QStringList first {
        "#00dcdc", "#ff6464", "#64dc64", "#ffc800", "#b464ff", "#ffa028", "#50c8ff", "#ff50c8"};
    // The order is part of the check: changing or moving one of these would give labels other
    // colours than their stored ones.
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(labelPalette(i).name(), first[i]);
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < i; ++j) {
            const QColor a = labelPalette(i);
            const QColor b = labelPalette(j);
            // The straight-line distance of two colours over red, green and blue. The fourth and
            // sixth colours, #ffc800 and #ffa028, differ by 0, 40 and 40, which gives about 56.6
            // and so passes the limit of 50 narrowly.
            const double distance = std::hypot(
                a.red() - b.red(), std::hypot(a.green() - b.green(), a.blue() - b.blue()));
            QVERIFY2(distance >= 50, qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
        }
    }
    // Past its end the palette starts again, so a label list longer than the palette still gets a
    // colour for each label, though no longer a different one.
    QCOMPARE(labelPalette(labelPaletteSize()), labelPalette(0));
}

// Creates the QApplication that the widgets need and runs the slots of the class. The moc output
// is included below because a Q_OBJECT class defined in a .cpp file has no header through which it
// would be built.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
