#include "ui/theme.h"
#include "mainwindow/mainwindow.h"
#include "model/vocxml.h"
#include "support/dialogdriver.h"
#include "support/testdata.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

Q_DECLARE_METATYPE(QPalette::ColorGroup)
Q_DECLARE_METATYPE(QPalette::ColorRole)

namespace {

// How many pixels of the area of shot have exactly the colour c.
int pixelsOf(const QImage &shot, const QRect &area, const QColor &c)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += shot.pixelColor(x, y) == c ? 1 : 0;
    }
    return count;
}

} // namespace

// The look installed at start-up and the run of the main window.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fusionStyle();
    void palette_data();
    void palette();
    void widgetsShowDarkTheme_data();
    void widgetsShowDarkTheme();
    void dialogShowsDarkTheme();
    void comboBoxArrow_data();
    void comboBoxArrow();
    void spinBoxArrows_data();
    void spinBoxArrows();
    void checkBoxIndicator_data();
    void checkBoxIndicator();
    void menuSectionsShowTitles();
    void menuBarTitlesReadable();
    void closingMainWindowWritesAndEndsLoop();
};

void TestApp::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Fusion is also the platform default here; start from another style so that the check
    // below sees what install() chose.
    QApplication::setStyle(QStringLiteral("Windows"));
    QVERIFY(QApplication::style()->name().toLower() != QStringLiteral("fusion"));
    Theme::install(*qApp);
}

void TestApp::fusionStyle()
{
    // With an application style sheet, style() is the sheet's style wrapping the base one.
    const QStyle *base = QApplication::style()->findChild<QStyle *>();
    QVERIFY(base);
    QCOMPARE(base->name().toLower(), QStringLiteral("fusion"));
}

void TestApp::palette_data()
{
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QColor>("expected");
    const struct
    {
        QPalette::ColorRole role;
        const char *name;
        const char *color;
        const char *disabledColor;
    } table[] = {
        {QPalette::Window, "Window", "#282a30", nullptr},
        {QPalette::WindowText, "WindowText", "#dcdcdc", "#646464"},
        {QPalette::Base, "Base", "#1c1e22", nullptr},
        {QPalette::AlternateBase, "AlternateBase", "#23252b", nullptr},
        {QPalette::ToolTipBase, "ToolTipBase", "#32343a", nullptr},
        {QPalette::ToolTipText, "ToolTipText", "#dcdcdc", nullptr},
        {QPalette::Text, "Text", "#dcdcdc", "#646464"},
        {QPalette::Button, "Button", "#30323a", nullptr},
        {QPalette::ButtonText, "ButtonText", "#dcdcdc", "#646464"},
        {QPalette::BrightText, "BrightText", "#ffffff", nullptr},
        {QPalette::Link, "Link", "#50a0f0", nullptr},
        {QPalette::Highlight, "Highlight", "#2a5aa0", nullptr},
        {QPalette::HighlightedText, "HighlightedText", "#ffffff", nullptr},
        {QPalette::Light, "Light", "#3c3e46", nullptr},
        {QPalette::Midlight, "Midlight", "#32343c", nullptr},
        {QPalette::Dark, "Dark", "#14161a", nullptr},
        {QPalette::Mid, "Mid", "#1e2026", nullptr},
        {QPalette::Shadow, "Shadow", "#0a0a0e", nullptr},
    };
    for (const auto &row : table) {
        const QColor color = QColor::fromString(QLatin1String(row.color));
        const QColor disabled
            = row.disabledColor ? QColor::fromString(QLatin1String(row.disabledColor)) : color;
        QTest::addRow("%s active", row.name) << QPalette::Active << row.role << color;
        QTest::addRow("%s inactive", row.name) << QPalette::Inactive << row.role << color;
        QTest::addRow("%s disabled", row.name) << QPalette::Disabled << row.role << disabled;
    }
}

void TestApp::palette()
{
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QColor, expected);
    const QBrush brush = QApplication::palette().brush(group, role);
    QCOMPARE(brush.style(), Qt::SolidPattern);
    QCOMPARE(brush.color(), expected);
    QCOMPARE(brush.color().alpha(), 255);
}

void TestApp::widgetsShowDarkTheme_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QColor>("background");
    QTest::newRow("list") << "list" << QColor(0x1e, 0x20, 0x24);
    QTest::newRow("selected row") << "selectedRow" << QColor(0x1e, 0x3a, 0x6e);
    QTest::newRow("line edit") << "lineEdit" << QColor(0x1e, 0x20, 0x24);
    QTest::newRow("push button") << "button" << QColor(0x35, 0x38, 0x3f);
    QTest::newRow("combo box") << "combo" << QColor(0x35, 0x38, 0x3f);
}

// Each kind of widget is rendered on a dialog, and a pixel well inside it shows the theme's
// fill for that kind, not the style's own light one.
void TestApp::widgetsShowDarkTheme()
{
    QFETCH(QString, kind);
    QFETCH(QColor, background);
    QDialog dialog;
    dialog.resize(240, 160);
    QWidget *widget = nullptr;
    QPoint probe(10, 10);
    if (kind == QStringLiteral("list") || kind == QStringLiteral("selectedRow")) {
        auto *list = new QListWidget(&dialog);
        list->addItems({QStringLiteral("a"), QStringLiteral("b")});
        list->setCurrentRow(0);
        widget = list;
        // The selected first row at the top, empty list area below the rows.
        probe = kind == QStringLiteral("list") ? QPoint(120, 120) : QPoint(200, 8);
    } else if (kind == QStringLiteral("lineEdit")) {
        widget = new QLineEdit(&dialog);
    } else if (kind == QStringLiteral("button")) {
        widget = new QPushButton(QString(), &dialog);
    } else {
        widget = new QComboBox(&dialog);
    }
    widget->setGeometry(0, 0, 240, 160);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = widget->grab().toImage();
    QCOMPARE(shot.pixelColor(probe), background);
    // The dialog around it carries the theme's window colour in its palette and on screen.
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(0x28, 0x2a, 0x30));
}

void TestApp::dialogShowsDarkTheme()
{
    QDialog dialog;
    dialog.resize(200, 120);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    QCOMPARE(shot.pixelColor(100, 60), QColor(0x28, 0x2a, 0x30));
    QCOMPARE(shot.pixelColor(5, 5), QColor(0x28, 0x2a, 0x30));
}

void TestApp::comboBoxArrow_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("arrow");
    QTest::newRow("enabled") << true << QColor(0xdc, 0xdc, 0xdc);
    QTest::newRow("disabled") << false << QColor(0x64, 0x64, 0x64);
}

// The drop-down part of a combo box, at its right end, shows an arrow in the text colour
// (grey when disabled); the rest of that part is the box's own fill.
void TestApp::comboBoxArrow()
{
    QFETCH(bool, enabled);
    QFETCH(QColor, arrow);
    QDialog dialog;
    auto *combo = new QComboBox(&dialog);
    combo->setGeometry(0, 0, 160, 28);
    combo->setEnabled(enabled);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = combo->grab().toImage();
    const int arrowPixels = pixelsOf(shot, QRect(shot.width() - 20, 0, 20, shot.height()), arrow);
    // The solid core of a 10 x 6 triangle.
    QVERIFY2(arrowPixels >= 10, qPrintable(QString::number(arrowPixels)));
}

void TestApp::spinBoxArrows_data()
{
    comboBoxArrow_data();
}

// The step buttons at a spin box's right end show an up arrow above a down arrow in the text
// colour (grey when disabled), as the combo box's drop-down does.
void TestApp::spinBoxArrows()
{
    QFETCH(bool, enabled);
    QFETCH(QColor, arrow);
    QDialog dialog;
    auto *spin = new QSpinBox(&dialog);
    spin->setRange(1, 99);
    spin->setValue(50);
    spin->setGeometry(0, 0, 120, 28);
    spin->setEnabled(enabled);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = spin->grab().toImage();
    const int half = shot.height() / 2;
    const int upper = pixelsOf(shot, QRect(shot.width() - 20, 0, 20, half), arrow);
    const int lower
        = pixelsOf(shot, QRect(shot.width() - 20, half, 20, shot.height() - half), arrow);
    const QString counts = QStringLiteral("%1 above, %2 below").arg(upper).arg(lower);
    QVERIFY2(upper >= 6 && lower >= 6, qPrintable(counts));
}

void TestApp::checkBoxIndicator_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("unchecked") << false;
    QTest::newRow("checked") << true;
}

// A check box's square stands out from the dialog around it, so an unchecked option can be
// seen at all; a checked one carries a mark in the text colour.
void TestApp::checkBoxIndicator()
{
    QFETCH(bool, checked);
    QDialog dialog;
    auto *check = new QCheckBox(QStringLiteral(" "), &dialog);
    check->setChecked(checked);
    check->setGeometry(0, 0, 60, 24);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = check->grab().toImage();
    const QRect square(0, 0, 20, shot.height());
    const int outline = pixelsOf(shot, square, QColor(0x6a, 0x6d, 0x75));
    const int mark = pixelsOf(shot, square, QColor(0xdc, 0xdc, 0xdc));
    const QString counts = QStringLiteral("%1 outline, %2 mark").arg(outline).arg(mark);
    QVERIFY2(outline >= 20, qPrintable(counts));
    QVERIFY2(checked ? mark >= 4 : mark == 0, qPrintable(counts));
}

// Section headings of a menu are shown with their titles, the first one included, and
// cannot be chosen.
void TestApp::menuSectionsShowTitles()
{
    QMenu menu;
    QAction *first = Theme::addMenuSection(&menu, QStringLiteral("YOLO"));
    menu.addAction(QStringLiteral("Export"));
    QAction *second = Theme::addMenuSection(&menu, QStringLiteral("COCO"));
    menu.addAction(QStringLiteral("Import"));
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const int textHeight = menu.fontMetrics().height();
    for (QAction *section : {first, second}) {
        QVERIFY(section->isSeparator());
        QVERIFY(menu.actionGeometry(section).height() >= textHeight);
    }
    QStringList shown;
    for (const QLabel *label : menu.findChildren<QLabel *>()) {
        if (label->isVisible())
            shown.append(label->text());
    }
    shown.sort();
    QCOMPARE(shown, (QStringList {QStringLiteral("COCO"), QStringLiteral("YOLO")}));
    menu.close();
}

// The menu bar's titles stand out from its background in the dark theme: the lightest and
// darkest pixels of each title's cell lie far apart.
void TestApp::menuBarTitlesReadable()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMenuBar *bar = window.menuBar();
    const QImage shot = bar->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    QCOMPARE(bar->actions().size(), 6);
    for (QAction *menu : bar->actions()) {
        const QRect cell = bar->actionGeometry(menu);
        QVERIFY(!cell.isEmpty());
        int darkest = 255;
        int lightest = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const int v = shot.pixelColor(QPoint(x, y) * ratio).lightness();
                darkest = std::min(darkest, v);
                lightest = std::max(lightest, v);
            }
        }
        QVERIFY2(lightest - darkest > 120, qPrintable(menu->text()));
        QVERIFY2(darkest < 80, qPrintable(menu->text()));
    }
}

// Closing the window writes what an import left unsaved on the shown image, then the event
// loop ends with zero.
void TestApp::closingMainWindowWritesAndEndsLoop()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString images = dir.filePath(QStringLiteral("images"));
    const QString annotations = dir.filePath(QStringLiteral("annotations"));
    QVERIFY(QDir().mkpath(annotations));
    QVERIFY(TestData::writeImage(images + QStringLiteral("/a.png"), 40, 30));
    DialogDriver driver;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vellumark (Beta)"));
    window.loadDataset(images, annotations);
    QCOMPARE(window.shownIndex(), 0);

    ImageAnnotations &record = window.session().records()[0];
    record.boxes = {BoxAnnotation::fromPixelRect(QRect(2, 3, 20, 10), QStringLiteral("car"))};
    record.dirty = true;
    driver.expectClick(QStringLiteral("OK"));
    window.doAfterImport(true, QStringLiteral("1 box imported."));
    QVERIFY(!QFileInfo::exists(record.xmlPath));

    QTimer::singleShot(0, &window, &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window.isVisible());
    QCOMPARE(driver.unexpectedCount(), 0);
    ImageAnnotations onDisk;
    onDisk.xmlPath = window.imageRecords().at(0).xmlPath;
    QVERIFY(VocXml::load(onDisk));
    QCOMPARE(onDisk.boxes, window.imageRecords().at(0).boxes);
    QVERIFY(!window.imageRecords().at(0).dirty);
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
