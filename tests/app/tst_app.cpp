#include "app/theme.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(QPalette::ColorGroup)
Q_DECLARE_METATYPE(QPalette::ColorRole)

// The look installed at start-up and the run of the main window.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fusionStyle();
    void palette_data();
    void palette();
    void styleSheetRules();
    void dialogShowsDarkTheme();
    void closingMainWindowEndsLoopWithZero();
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

void TestApp::styleSheetRules()
{
    const char *const rules[] = {
        "QWidget{background-color:#282a30; color:#dcdcdc;}",
        "QMainWindow{background-color:#282a30;}",
        "QSplitter{background-color:#282a30;}",
        "QSplitter::handle{background-color:#3a3d45;}",
        "QLabel{background-color:transparent; color:#dcdcdc;}",
        "QListWidget{background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45;}",
        "QListWidget::item:selected{background-color:#1e3a6e; color:white;}",
        "QListWidget::item:hover{background-color:#2a2d35;}",
        "QLineEdit{background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45; "
        "border-radius:3px; padding:2px 4px;}",
        "QLineEdit:focus{border-color:#4a90d9;}",
        "QPushButton{background-color:#35383f; color:#dcdcdc; border:1px solid #4a4d55; "
        "border-radius:4px; padding:4px 10px;}",
        "QPushButton:hover{background-color:#42454d; border-color:#6a6d75;}",
        "QPushButton:pressed{background-color:#252830;}",
        "QPushButton:disabled{color:#606060; border-color:#35383f;}",
        "QComboBox{background-color:#35383f; color:#dcdcdc; border:1px solid #4a4d55; "
        "border-radius:4px; padding:3px 6px;}",
        "QComboBox:hover{border-color:#6a6d75;}",
        "QComboBox::drop-down{border:none; width:20px;}",
        "QComboBox QAbstractItemView{background-color:#1e2024; color:#dcdcdc; "
        "border:1px solid #3a3d45; selection-background-color:#1e3a6e;}",
        "QToolBar{background-color:#1e2024; border-bottom:1px solid #3a3d45; spacing:4px; "
        "padding:2px;}",
        "QToolButton{background-color:#35383f; color:#dcdcdc; border:1px solid #4a4d55; "
        "border-radius:4px; padding:3px 8px;}",
        "QToolButton:hover{background-color:#42454d;}",
        "QToolButton:pressed{background-color:#252830;}",
        "QToolButton:checked{background-color:#1e3a6e; border-color:#4a90d9;}",
        "QStatusBar{background-color:#1e2024; color:#aaaaaa; border-top:1px solid #3a3d45;}",
        "QScrollBar:vertical{background-color:#1e2024; width:10px; border-radius:5px;}",
        "QScrollBar::handle:vertical{background-color:#3a3d45; border-radius:5px; "
        "min-height:20px;}",
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height:0px;}",
        "QScrollBar:horizontal{background-color:#1e2024; height:10px; border-radius:5px;}",
        "QScrollBar::handle:horizontal{background-color:#3a3d45; border-radius:5px; "
        "min-width:20px;}",
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal{width:0px;}",
        "QTextEdit{background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45;}",
        "QGroupBox{border:1px solid #3a3d45; border-radius:4px; margin-top:8px; padding:6px; "
        "color:#aaaaaa;}",
        "QGroupBox::title{subcontrol-origin:margin; subcontrol-position:top left; "
        "padding:0 4px;}",
        "QSlider::groove:horizontal{background-color:#3a3d45; height:4px; border-radius:2px;}",
        "QSlider::handle:horizontal{background-color:#4a90d9; width:14px; height:14px; "
        "margin:-5px 0; border-radius:7px;}",
        "QProgressBar{background-color:#1e2024; border:1px solid #3a3d45; border-radius:3px; "
        "text-align:center; color:#dcdcdc;}",
        "QProgressBar::chunk{background-color:#1e3a6e; border-radius:3px;}",
        "QCheckBox{color:#dcdcdc; background:transparent;}",
        "QSpinBox{background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45; "
        "border-radius:3px; padding:2px 4px;}",
        "QHeaderView::section{background-color:#35383f; color:#aaaaaa; "
        "border:1px solid #3a3d45; padding:3px;}",
        "QMenu{background-color:#252830; border:1px solid #3a4060;}",
        "QMenu::item{padding:4px 20px; color:#dcdcdc;}",
        "QMenu::item:selected{background-color:#1e3a6e;}",
        "QMenu::separator{height:1px; background:#3a4060; margin:3px 0;}",
        "QToolTip{color:#dde1ed; background:#2c3248; border:1px solid #404868;}",
        "QDialog{background-color:#282a30;}",
        "QScrollArea{background-color:#282a30; border:none;}",
    };
    QString expected;
    for (const char *rule : rules)
        expected += QLatin1String(rule);

    const QString sheet = qApp->styleSheet();
    QCOMPARE(sheet, Theme::styleSheet());
    // Each selector is padded with spaces before its brace; the padding carries no meaning.
    QVERIFY(sheet.contains(QStringLiteral("QWidget ")));
    QString unpadded = sheet;
    unpadded.replace(QRegularExpression(QStringLiteral(" +\\{")), QStringLiteral("{"));
    QCOMPARE(unpadded, expected);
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

void TestApp::closingMainWindowEndsLoopWithZero()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vellumark (Beta)"));
    QCOMPARE(window.size(), QSize(1280, 800));
    const auto labels = window.statusBar()->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel *l) {
        return l->text() == QStringLiteral("No data loaded. Click 'Load Data' to begin.");
    }));
    const QImage shot = window.grab().toImage();
    // Inside the images pane's margin, below the toolbar, the window background shows.
    const QPoint background = window.centralWidget()->geometry().topLeft() + QPoint(2, 2);
    QCOMPARE(shot.pixelColor(background), QColor(0x28, 0x2a, 0x30));
    QTimer::singleShot(0, &window, &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
