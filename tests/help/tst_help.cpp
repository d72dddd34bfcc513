/*
 * Checks the help window, the user guide it shows and the toolbar that opens it. Window tests open
 * the dialog through openHelp() and look at its properties, its buttons and its deletion on close.
 * Guide tests load the HTML into a QTextDocument and read headings, colours and links back, so
 * they see what Qt's rich text engine makes of it; the banding of table rows is counted in the raw
 * HTML instead. Web links are sent to a slot of the test class, which records them and is cleared
 * before each test.
 */
#include "ui/theme.h"
#include "help/helpwindow.h"
#include "help/userguide.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

// A dialog with a parent is a window of its own but still that parent's child object, so it can be
// found here. Searching direct children only leaves out windows that belong to some other widget
// further down.
QList<QDialog *> helpWindows(const QWidget &parent)
{
    return parent.findChildren<QDialog *>(QStringLiteral("helpWindow"), Qt::FindDirectChildrenOnly);
}

// Compares the number of help windows before and after the call, and gives null unless exactly one
// was added. Callers check for null, then take the last one, as a new child goes to the end of its
// parent's list.
QDialog *openHelp(QWidget &parent)
{
    const qsizetype before = helpWindows(parent).size();
    showHelpDialog(&parent);
    const QList<QDialog *> windows = helpWindows(parent);
    return windows.size() == before + 1 ? windows.last() : nullptr;
}

struct Heading
{
    int level;
    QString text;
    QColor colour;
};

// The document's headings in order, with the colour of their text.
QList<Heading> headings(const QTextDocument &document)
{
    QList<Heading> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Qt gives level 0 to blocks that are not headings, such as paragraphs and table cells.
        const int level = block.blockFormat().headingLevel();
        if (level > 0)
            result.append({level, block.text(), block.charFormat().foreground().color()});
    }
    return result;
}

QStringList textsAtLevel(const QList<Heading> &all, int level)
{
    QStringList texts;
    for (const Heading &heading : all) {
        if (heading.level == level)
            texts.append(heading.text);
    }
    return texts;
}

// Fragments written in italics, in document order: the shortcut table's group captions.
QList<QTextFragment> italicFragments(const QTextDocument &document)
{
    QList<QTextFragment> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().fontItalic())
                result.append(it.fragment());
        }
    }
    return result;
}

// An em dash between spaces, as it reads once the HTML is parsed. Searches in the raw HTML have to
// use the entity &mdash; instead.
const QString kDash = QStringLiteral(" \u2014 ");

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

public slots:
    // QDesktopServices calls its handler by name, so this has to be a slot. It is a public one
    // because Qt Test would take a private slot for a test.
    void recordUrl(const QUrl &url) { m_openedUrls.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void windowIsModelessChildWithItsLayout();
    void guideHasItsSectionsInOrder();
    void aiSectionHasItsSubheadings();
    void shortcutTableGroupsUnderGreyCaptions();
    void guideTablesBandAlternateRows();
    void linkButtonOpensTheProductSite();
    void footerLinksToTheProductSite();
    void severalWindowsAtOnce();
    void closingDeletesTheWindow_data();
    void closingDeletesTheWindow();
    void toolbarHelpButtonOpensTheGuide();
    void toolbarFitsDefaultWindow();

private:
    // Filled by recordUrl() and emptied by init(), so a test sees just the links opened during its
    // own run.
    QList<QUrl> m_openedUrls;
};

void TestHelp::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Theme::install(*qApp);
    // Links are handed to the desktop; here they are only recorded, no browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "recordUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "recordUrl");
}

void TestHelp::cleanupTestCase()
{
    // The handlers refer to this object, so they are taken back before it goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestHelp::init()
{
    m_openedUrls.clear();
}

void TestHelp::windowIsModelessChildWithItsLayout()
{
    QWidget parent;
    parent.show();
    QDialog *dialog = openHelp(parent);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Vellumark (Beta) - Help & User Guide"));
    // The exact size, margins and spacing are fixed here, so a change to the dialog's layout has
    // to be made in this test too.
    QCOMPARE(dialog->size(), QSize(740, 680));
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    // Non-modal means that the main window stays usable while the guide is open. The checks cover
    // the dialog's own settings and their effect: no active modal widget, and a parent that is
    // still enabled.
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(parent.isEnabled());

    QCOMPARE(dialog->layout()->contentsMargins(), QMargins(0, 0, 0, 12));
    QCOMPARE(dialog->layout()->spacing(), 8);
    auto *browser = dialog->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
    QVERIFY(browser);
    QCOMPARE(browser->parentWidget(), dialog);
    QVERIFY(browser->openExternalLinks());

    auto *close = dialog->findChild<QPushButton *>(QStringLiteral("helpCloseButton"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QVERIFY(close->isDefault());
    auto *link = dialog->findChild<QPushButton *>(QStringLiteral("helpLinkButton"));
    QVERIFY(link);
    QCOMPARE(link->text(), QStringLiteral("Open vellumark.dev"));
    QCOMPARE(
        link->styleSheet(), QStringLiteral("QPushButton { color: #4db8ff; font-weight: bold; }"));
    // Link button left, Close right, below the guide.
    QVERIFY(link->geometry().right() < close->geometry().left());
    QVERIFY(link->geometry().top() > browser->geometry().bottom());
    // Deletes directly, without closing, so that the dialog is gone before its parent leaves
    // scope.
    delete dialog;
}

void TestHelp::guideHasItsSectionsInOrder()
{
    QTextDocument document;
    document.setHtml(userGuideHtml());
    const QList<Heading> all = headings(document);

    const QStringList titles = textsAtLevel(all, 2);
    // Level 2 is reserved for the title. A second heading at that level would fail here, whatever
    // its text.
    QCOMPARE(titles.size(), 1);
    QVERIFY(titles.first().contains(QStringLiteral("Vellumark")));
    QVERIFY(titles.first().contains(QStringLiteral("User Guide")));

    const QStringList expected
        = {QStringLiteral("Step 1") + kDash + QStringLiteral("Load your data"),
            QStringLiteral("Step 2") + kDash + QStringLiteral("Manage labels"),
            QStringLiteral("Step 3") + kDash + QStringLiteral("Draw and edit annotations"),
            QStringLiteral("Step 4") + kDash + QStringLiteral("Navigate images"),
            QStringLiteral("Step 5") + kDash + QStringLiteral("Zoom and pan"),
            QStringLiteral("Step 6") + kDash + QStringLiteral("Export & Import"),
            QStringLiteral("Step 7") + kDash + QStringLiteral("Extract Video Frames"),
            QStringLiteral("Edit menu"), QStringLiteral("Annotation file format"),
            QStringLiteral("AI Video Frame Extraction (YOLO)"),
            QStringLiteral("Pre-labelling with your own YOLO model"),
            QStringLiteral("Keyboard shortcuts")};
    // The whole list is compared, so a missing, added or moved section fails, not just a renamed
    // one.
    QCOMPARE(textsAtLevel(all, 3), expected);

    for (const Heading &heading : all) {
        // Blue for the title, orange for the sections and light grey for any other level. The
        // colours come from the parsed document, so a style that Qt's HTML subset does not
        // understand would show up as a wrong colour.
        const QColor colour = heading.level == 2 ? QColor(0x4d, 0xb8, 0xff)
            : heading.level == 3                 ? QColor(0xff, 0x99, 0x44)
                                                 : QColor(0xcc, 0xcc, 0xcc);
        QCOMPARE(heading.colour, colour);
    }
}

void TestHelp::aiSectionHasItsSubheadings()
{
    QTextDocument document;
    document.setHtml(userGuideHtml());
    const QList<Heading> all = headings(document);
    QStringList underAi;
    QString section;
    for (const Heading &heading : all) {
        if (heading.level == 3)
            section = heading.text;
        else if (heading.level == 4) {
            // The variable section holds the latest level 3 heading. A level 4 heading under
            // another section, or before the first one, fails at once.
            QCOMPARE(section, QStringLiteral("AI Video Frame Extraction (YOLO)"));
            underAi.append(heading.text);
        }
    }
    const QStringList expected = {QStringLiteral("Supported YOLO Versions"),
        QStringLiteral("Installing AI Dependencies"),
        QStringLiteral("How It Works") + kDash + QStringLiteral("Dedicated Virtual Environment"),
        QStringLiteral("GPU Acceleration"), QStringLiteral("Configuration"),
        QStringLiteral("What gets drawn")};
    QCOMPARE(underAi, expected);
}

void TestHelp::shortcutTableGroupsUnderGreyCaptions()
{
    QTextDocument document;
    document.setHtml(userGuideHtml());
    QStringList captions;
    for (const QTextFragment &fragment : italicFragments(document)) {
        // Italic text alone is not enough: only the grey of the captions counts, so italics in
        // another colour elsewhere in the guide are passed over.
        if (fragment.charFormat().foreground().color() == QColor(0x88, 0x88, 0x88))
            captions.append(fragment.text());
    }
    const QStringList expected = {QStringLiteral("Drawing shapes"), QStringLiteral("Editing"),
        QStringLiteral("Selection and clipboard"), QStringLiteral("Moving the selected annotation"),
        QStringLiteral("Image navigation (no annotation selected)"),
        QStringLiteral("Shape kind and label"), QStringLiteral("Zoom and pan"),
        QStringLiteral("Window"), QStringLiteral("Pre-labelling"), QStringLiteral("Context menus"),
        QStringLiteral("Frame viewer (Extract Video Frames)")};
    QCOMPARE(captions, expected);

    // Every key the program answers is in the table.
    const QString text = document.toPlainText();
    for (const char *key :
        {"Ctrl+Shift+Z / Ctrl+Y", "Left / A / Page Up", "Right / D / Page Down", "Ctrl+A", "Ctrl+C",
            "Ctrl+V", "Ctrl+Z", "Ctrl+I", "Ctrl+S", "Shift+Arrow keys", "Delete / Backspace",
            "Space + left-drag", "B / P / L / K", "R / C / E", "1 to 9", "F1", "Ctrl+Q"})
        QVERIFY2(text.contains(QLatin1String(key)), key);
}

void TestHelp::guideTablesBandAlternateRows()
{
    const QString html = userGuideHtml();
    // Step 3 holds one row per shape kind, Step 6 one per menu command; every second row banded.
    const qsizetype step3 = html.indexOf(QStringLiteral("Step 3 &mdash;"));
    const qsizetype step4 = html.indexOf(QStringLiteral("Step 4 &mdash;"));
    const qsizetype step6 = html.indexOf(QStringLiteral("Step 6 &mdash;"));
    const qsizetype step7 = html.indexOf(QStringLiteral("Step 7 &mdash;"));
    // A heading that was not found gives -1, which breaks this chain of comparisons, so the ranges
    // below are valid and in order.
    QVERIFY(step3 > 0 && step4 > step3 && step6 > step4 && step7 > step6);
    const QString banded = QStringLiteral("<tr style=\"background:#2a2a2a;\">");
    // Does not match banded rows, since in those a space and a style follow "<tr" instead of the
    // closing bracket. The two counts therefore do not overlap.
    const QString plain = QStringLiteral("<tr>");
    const auto rows = [&](qsizetype from, qsizetype to) {
        const QString part = html.mid(from, to - from);
        return QPair<qsizetype, qsizetype>(part.count(plain), part.count(banded));
    };
    // Seven rows starting with a plain one give 4 plain and 3 banded; the sixteen rows of Step 6
    // give 8 and 8. An eighth row in Step 3 would have to be banded and make it 4 and 4.
    QCOMPARE(rows(step3, step4), (QPair<qsizetype, qsizetype>(4, 3)));
    QCOMPARE(rows(step6, step7), (QPair<qsizetype, qsizetype>(8, 8)));
}

void TestHelp::linkButtonOpensTheProductSite()
{
    QWidget parent;
    QDialog *dialog = openHelp(parent);
    QVERIFY(dialog);
    auto *link = dialog->findChild<QPushButton *>(QStringLiteral("helpLinkButton"));
    QVERIFY(link);
    link->click();
    // The handler is called during the click, so the list can be compared without waiting. Exactly
    // one entry also shows that a click opens the link once.
    QCOMPARE(m_openedUrls, QList<QUrl> {QUrl(QStringLiteral("https://vellumark.dev"))});
    QCOMPARE(QString::fromLatin1(kProductUrl), QStringLiteral("https://vellumark.dev"));
    // The click leaves the window open.
    QVERIFY(dialog->isVisible());
    delete dialog;
}

void TestHelp::footerLinksToTheProductSite()
{
    QTextDocument document;
    document.setHtml(userGuideHtml());
    QStringList hrefs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor()) {
                hrefs.append(format.anchorHref());
                QCOMPARE(it.fragment().text(), QStringLiteral("vellumark.dev"));
                // The mask keeps the horizontal part of the alignment, so other flags in the value
                // do not disturb the comparison.
                QCOMPARE(
                    block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            }
        }
    }
    // The list covers the whole guide, so this one link must be its only one.
    QCOMPARE(hrefs, QStringList {QString::fromLatin1(kProductUrl)});
}

void TestHelp::severalWindowsAtOnce()
{
    QWidget parent;
    parent.show();
    QDialog *first = openHelp(parent);
    QDialog *second = openHelp(parent);
    QVERIFY(first && second);
    QVERIFY(first != second);
    QVERIFY(first->isVisible() && second->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // Each call makes a window of its own, so destroying the first must leave the second open.
    delete first;
    QVERIFY(second->isVisible());
    delete second;
}

void TestHelp::closingDeletesTheWindow_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("window closed") << false;
}

void TestHelp::closingDeletesTheWindow()
{
    QFETCH(bool, byButton);
    QWidget parent;
    parent.show();
    // The dialog deletes itself on close, so the test holds a QPointer, which turns null when that
    // happens, and does not delete anything.
    QPointer<QDialog> dialog = openHelp(parent);
    QVERIFY(dialog);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    if (byButton)
        dialog->findChild<QPushButton *>(QStringLiteral("helpCloseButton"))->click();
    else
        dialog->close();
    // The button ends the dialog through accept(), while closing the window rejects it, so only
    // the first row of data sees the signal.
    QCOMPARE(accepted.size(), byButton ? 1 : 0);
    // Deletion on close is deferred to the event loop, so the pointer is still set right after the
    // call and the test has to wait for it.
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(helpWindows(parent).isEmpty());
}

void TestHelp::toolbarHelpButtonOpensTheGuide()
{
    MainWindow window;
    window.show();
    auto *bar = window.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QVERIFY(bar);
    QToolButton *help = nullptr;
    // The button is found by its text, not by an object name, so a new label on the toolbar has to
    // be carried over here. Without a match the pointer stays null and the check below fails.
    for (QToolButton *button : bar->findChildren<QToolButton *>()) {
        if (button->text() == QStringLiteral("Help"))
            help = button;
    }
    QVERIFY(help);
    QCOMPARE(help->toolTip(), QStringLiteral("Open Vellumark tutorial and keyboard shortcuts"));
    QTest::mouseClick(help, Qt::LeftButton);
    QCOMPARE(helpWindows(window).size(), 1);
    QVERIFY(helpWindows(window).first()->isVisible());
}

// Every command of the toolbar sits on the visible bar at the full window size (the one a
// screen with room for it gets), so none hides in the overflow.
void TestHelp::toolbarFitsDefaultWindow()
{
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Makes sure the requested size was really given. On a smaller window the checks below would
    // say nothing about the full size.
    QCOMPARE(window.size(), QSize(1280, 800));
    auto *bar = window.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QVERIFY(bar);
    // The bar's rectangle in its own coordinates. The geometry of the buttons, which are its
    // children, uses the same ones, so the two can be compared directly.
    const QRect visible = bar->rect();
    QVERIFY(visible.right() < window.width());
    int commands = 0;
    for (QAction *action : bar->actions()) {
        QWidget *widget = bar->widgetForAction(action);
        QVERIFY(widget);
        // Actions that hold a widget may have no text. The class name of the widget then stands in
        // for it in the failure message.
        const QString name = action->text().isEmpty()
            ? QString::fromLatin1(widget->metaObject()->className())
            : action->text();
        QVERIFY2(widget->isVisible(), qPrintable(name + QStringLiteral(" is in the overflow")));
        QVERIFY2(visible.contains(widget->geometry()),
            qPrintable(name + QStringLiteral(" lies outside the visible toolbar")));
        if (!action->isSeparator())
            ++commands;
    }
    // Separators must fit as well but are not counted. A command added to the toolbar or taken
    // from it changes this number.
    QCOMPARE(commands, 13);
    // The name Qt gives its own overflow button. It may be missing or merely hidden; both mean
    // that nothing has overflowed.
    const QToolButton *extension
        = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(!extension || !extension->isVisible());
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
