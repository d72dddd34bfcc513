/*
 * Builds the menu bar, sizes the window for the desktop and opens the help window. buildMenuBar
 * calls one builder per menu, and the entries lead to the same slots, canvas methods and
 * controllers as the key map. Menus that depend on the session are filled or ticked from
 * aboutToShow, so code that changes labels, recent folders or the shape kind need not update them.
 * The canvas and autoZoomButton must exist before buildMenuBar runs, as they are connected there;
 * the combos and prelabel are first read when a menu opens or an entry is chosen.
 */
#include "mainwindow/mainwindow.h"

#include "canvas/imagecanvas.h"
#include "help/helpwindow.h"
#include "labels/labelscontroller.h"
#include "model/recentfolders.h"
#include "model/shapekinds.h"
#include "video/prelabelcontroller.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolButton>

namespace {

// The keys are handled by the window's key map (the canvas takes arrows, Escape and Delete
// first, and a text field keeps its typing), so a menu entry only names them: the text after
// a tab is drawn as the entry's shortcut column without binding a second route for the key.
QString withKeys(const QString &text, const QString &keys)
{
    // Without keys no tab is added, so the entry gets no empty shortcut column; fillLabelMenu
    // relies on this from its tenth row on.
    return keys.isEmpty() ? text : text + QLatin1Char('\t') + keys;
}

// An ampersand in a label or folder name is shown, not taken as a mnemonic.
QString literal(QString text)
{
    // The parameter is a copy, so replace() leaves the caller's string alone: "R&D" becomes
    // "R&&D", which the menu draws as "R&D".
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Room for the frame the desktop adds around the window (title bar, borders), which is not
// known before the window is shown.
const QSize kFrameAllowance(16, 40);

} // namespace

// Gives the preferred size when the area holds it together with the frame, so from 1296 x 840
// upwards, and otherwise a size cut to fit.
QSize MainWindow::fittedWindowSize(const QSize &available)
{
    const QSize preferred(1280, 800);
    if (available.width() >= preferred.width() + kFrameAllowance.width()
        && available.height() >= preferred.height() + kFrameAllowance.height())
        return preferred;
    // Width and height are cut separately: an area of 1366 x 768 leaves 1350 x 728 inside the
    // frame, and the window becomes 1280 x 728.
    return preferred.boundedTo(available - kFrameAllowance);
}

void MainWindow::showHelp()
{
    // Finds the help dialog by its object name among the window's children. Hidden ones are passed
    // over, since a closed dialog can still be a child; the name must match the one the dialog is
    // given.
    const auto openHelp = [this]() -> QDialog * {
        for (QDialog *open : findChildren<QDialog *>(QStringLiteral("helpWindow"))) {
            if (open->isVisible())
                return open;
        }
        return nullptr;
    };
    // A help window that is already open is brought forward instead of opening a second one.
    QDialog *help = openHelp();
    if (!help) {
        showHelpDialog(this);
        // The new dialog is found by the same search. If it is not visible as a child of this
        // window, help stays null and the steps below are skipped.
        help = openHelp();
    }
    // Active at once, so that Escape closes it without a click into it first.
    if (help) {
        help->raise();
        help->activateWindow();
    }
}

void MainWindow::buildMenuBar()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    bar->addMenu(buildFileMenu());
    bar->addMenu(buildWindowEditMenu());
    bar->addMenu(buildViewMenu());
    // This menu comes without the name and title the bar needs, so both are set here. The
    // mnemonics on the bar must differ: F, E, V, X, T and H, with x used because Edit has the E.
    QMenu *exchange = buildExportImportMenu();
    exchange->setObjectName(QStringLiteral("menuBarExportImportMenu"));
    exchange->setTitle(QStringLiteral("E&xport / Import"));
    bar->addMenu(exchange);
    bar->addMenu(buildToolsMenu());
    auto *help = new QMenu(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(
        withKeys(QStringLiteral("User Guide"), QStringLiteral("F1")), this, &MainWindow::showHelp);
    bar->addMenu(help);
}

QMenu *MainWindow::buildFileMenu()
{
    auto *menu = new QMenu(QStringLiteral("&File"), this);
    menu->setObjectName(QStringLiteral("fileMenu"));
    menu->addAction(QStringLiteral("Load Data..."), this, &MainWindow::onLoadData);
    menu->addAction(QStringLiteral("Reload Folders"), this, &MainWindow::onReloadData);
    QMenu *recent = menu->addMenu(QStringLiteral("Open Recent"));
    recent->setObjectName(QStringLiteral("recentMenu"));
    // Refilled at each opening, so folders loaded since the last time appear without the loading
    // code knowing this menu.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillRecentMenu(recent); });
    menu->addSeparator();
    menu->addAction(withKeys(QStringLiteral("Save Annotations"), QStringLiteral("Ctrl+S")), this,
        &MainWindow::onSaveCurrent);
    menu->addSeparator();
    // Quitting goes through close(), as Ctrl+Q does, so the window gets its close event and can
    // still refuse.
    menu->addAction(
        withKeys(QStringLiteral("Quit"), QStringLiteral("Ctrl+Q")), this, &MainWindow::close);
    return menu;
}

void MainWindow::fillRecentMenu(QMenu *menu)
{
    // Without this, each opening would add the whole list again below the old entries.
    menu->clear();
    const QList<RecentFolders::DatasetFolders> recent = RecentFolders::datasets();
    // The disabled entry keeps the empty submenu from opening as a blank box; the return also
    // leaves out Clear Menu, which would have nothing to clear.
    if (recent.isEmpty()) {
        menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < recent.size(); ++i) {
        // The entry is copied into the lambda below, because the list is gone by the time the user
        // clicks.
        const RecentFolders::DatasetFolders entry = recent[i];
        // The three texts go into one arg() call, so a "%2" inside a folder name is not taken for
        // a placeholder.
        const QString text = QStringLiteral("&%1  %2   (annotations: %3)")
                                 .arg(i + 1 < 10 ? QString::number(i + 1) : QStringLiteral("1&0"),
                                     literal(QDir::toNativeSeparators(entry.images)),
                                     literal(QDir::toNativeSeparators(entry.annotations)));
        menu->addAction(text, this, [this, entry] {
            // The folder may have been moved or deleted since it was listed. This check comes
            // before mkpath, so that no annotations folder is made for a dataset that cannot be
            // opened.
            if (!QFileInfo(entry.images).isDir()) {
                QMessageBox::warning(this, QStringLiteral("Missing folder"),
                    QStringLiteral("The images folder does not exist:\n") + entry.images);
                return;
            }
            // As in Load Data, a missing annotations folder is made.
            if (!QDir().mkpath(entry.annotations)) {
                QMessageBox::warning(this, QStringLiteral("Error"),
                    QStringLiteral("Could not create annotations folder:\n") + entry.annotations);
                return;
            }
            loadInBackground(entry.images, entry.annotations, 0, true);
        });
    }
    menu->addSeparator();
    // Only the stored list is cleared here; the next opening of the submenu then shows "(none)".
    menu->addAction(QStringLiteral("Clear Menu"), this, [] { RecentFolders::clearDatasets(); });
}

QMenu *MainWindow::buildWindowEditMenu()
{
    auto *menu = new QMenu(QStringLiteral("&Edit"), this);
    menu->setObjectName(QStringLiteral("menuBarEditMenu"));
    // Undo and Redo stay enabled throughout: their slots return early when no image is shown or a
    // shape is being dragged.
    menu->addAction(
        withKeys(QStringLiteral("Undo"), QStringLiteral("Ctrl+Z")), this, &MainWindow::onUndo);
    menu->addAction(withKeys(QStringLiteral("Redo"), QStringLiteral("Ctrl+Shift+Z, Ctrl+Y")), this,
        &MainWindow::onRedo);
    menu->addSeparator();
    menu->addAction(withKeys(QStringLiteral("Copy"), QStringLiteral("Ctrl+C")), this,
        [this] { copySelection(); });
    menu->addAction(withKeys(QStringLiteral("Paste"), QStringLiteral("Ctrl+V")), this,
        [this] { pasteClipboard(); });
    menu->addAction(withKeys(QStringLiteral("Select All"), QStringLiteral("Ctrl+A")), canvas,
        &ImageCanvas::selectAll);
    menu->addAction(withKeys(QStringLiteral("Delete Selected"), QStringLiteral("Delete")), canvas,
        &ImageCanvas::deleteSelected);
    menu->addSeparator();

    QMenu *kinds = menu->addMenu(QStringLiteral("Create"));
    kinds->setObjectName(QStringLiteral("createMenu"));
    // An entry chooses the row given by the kind's enum value, while the tick below and the key
    // map go by position in ShapeKinds::all(). The enum values, that list and the rows of
    // createCombo must keep the same order, or an entry would choose one kind and tick another.
    for (const ShapeKind &kind : ShapeKinds::all()) {
        const int row = int(kind.type);
        QAction *action
            = kinds->addAction(withKeys(kind.chooserText, QString(QLatin1Char(kind.chooserKey))),
                this, [this, row] { createCombo->setCurrentIndex(row); });
        action->setCheckable(true);
    }
    // The kind also changes by key or in the combo, and a click toggles only its own entry, so all
    // ticks are set anew. With the combo on row 2 the third entry alone is ticked; a separator in
    // this submenu would shift the count.
    connect(kinds, &QMenu::aboutToShow, this, [this, kinds] {
        const QList<QAction *> actions = kinds->actions();
        for (int i = 0; i < actions.size(); ++i)
            actions[i]->setChecked(i == createCombo->currentIndex());
    });
    QMenu *labelMenu = menu->addMenu(QStringLiteral("Label"));
    labelMenu->setObjectName(QStringLiteral("labelMenu"));
    connect(labelMenu, &QMenu::aboutToShow, this, [this, labelMenu] { fillLabelMenu(labelMenu); });
    menu->addAction(QStringLiteral("Manage Labels..."), this, &MainWindow::onManageLabels);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Rename Label..."), this, &MainWindow::onRenameLabel);
    menu->addAction(QStringLiteral("Remove Label..."), this, &MainWindow::onRemoveLabel);
    return menu;
}

// Rebuilds the submenu from the rows of classCombo, so entry and combo row agree while it is open.
// A choice goes through chooseLabelAt, as the digit keys do, which refuses a row that does not
// exist.
void MainWindow::fillLabelMenu(QMenu *menu)
{
    menu->clear();
    for (int row = 0; row < classCombo->count(); ++row) {
        // Rows 0 to 8 are reached with the keys 1 to 9, as in handleWindowKey; the tenth row and
        // later ones have no key to name.
        const QString keys = row < 9 ? QString::number(row + 1) : QString();
        QAction *action = menu->addAction(classCombo->itemIcon(row),
            withKeys(literal(classCombo->itemText(row)), keys), this,
            [this, row] { chooseLabelAt(row); });
        action->setCheckable(true);
        // With no current label the combo's index is -1, and no entry is ticked.
        action->setChecked(row == classCombo->currentIndex());
    }
}

QMenu *MainWindow::buildViewMenu()
{
    auto *menu = new QMenu(QStringLiteral("&View"), this);
    menu->setObjectName(QStringLiteral("viewMenu"));
    menu->addAction(
        withKeys(QStringLiteral("Zoom In"), QStringLiteral("+, =")), canvas, &ImageCanvas::zoomIn);
    menu->addAction(
        withKeys(QStringLiteral("Zoom Out"), QStringLiteral("-")), canvas, &ImageCanvas::zoomOut);
    menu->addAction(withKeys(QStringLiteral("Fit Image to Window"), QStringLiteral("F")), canvas,
        &ImageCanvas::zoomFit);
    QAction *lock = menu->addAction(QStringLiteral("Auto-Zoom Lock"));
    lock->setCheckable(true);
    // The toolbar's lock button keeps the state; the entry mirrors and clicks it.
    connect(lock, &QAction::triggered, autoZoomButton, &QToolButton::click);
    // setChecked does not emit triggered, so bringing the tick up to date does not click the
    // button.
    connect(menu, &QMenu::aboutToShow, this,
        [this, lock] { lock->setChecked(autoZoomButton->isChecked()); });
    menu->addSeparator();
    // View state of the canvas only, for the chooser's label: nothing is written.
    menu->addAction(QStringLiteral("Hide Label"), canvas, [this] {
        // The label joins those already hidden: the set is copied, extended and handed back whole,
        // since setting only the new name would drop the others.
        QSet<QString> hidden = canvas->hiddenLabels();
        hidden.insert(canvas->currentLabel());
        canvas->setHiddenLabels(hidden);
    });
    menu->addAction(QStringLiteral("Show All Labels"), canvas, [this] {
        // Dimming ends here as well, since an empty focus label means that no label is singled
        // out.
        canvas->setHiddenLabels({});
        canvas->setFocusLabel(QString());
    });
    QAction *lockLabel = menu->addAction(QStringLiteral("Lock Label"));
    lockLabel->setObjectName(QStringLiteral("lockLabelAction"));
    lockLabel->setCheckable(true);
    // When setLocked returns false, nothing is saved or applied. The click has toggled the tick by
    // then; the next opening of the menu sets it from the real state.
    connect(lockLabel, &QAction::triggered, this, [this](bool on) {
        if (!labels.setLocked(canvas->currentLabel(), on))
            return;
        labelsController->save();
        labelsController->apply();
    });
    QAction *dim = menu->addAction(QStringLiteral("Dim Other Labels"));
    dim->setObjectName(QStringLiteral("dimOtherLabelsAction"));
    dim->setCheckable(true);
    connect(dim, &QAction::triggered, canvas,
        [this](bool on) { canvas->setFocusLabel(on ? canvas->currentLabel() : QString()); });
    // Both ticks are read back at each opening, because the state can change elsewhere. The lock
    // tick belongs to the label chosen now, so it can differ after another label is picked.
    connect(menu, &QMenu::aboutToShow, this, [this, dim, lockLabel] {
        dim->setChecked(!canvas->focusLabel().isEmpty());
        lockLabel->setChecked(labels.lockedNames().contains(canvas->currentLabel()));
    });
    menu->addSeparator();
    menu->addAction(withKeys(QStringLiteral("Next Image"), QStringLiteral("D, Right, Page Down")),
        this, &MainWindow::onNextImage);
    menu->addAction(withKeys(QStringLiteral("Previous Image"), QStringLiteral("A, Left, Page Up")),
        this, &MainWindow::onPrevImage);
    menu->addAction(withKeys(QStringLiteral("Next Image Without Shapes"), QStringLiteral("U")),
        this, &MainWindow::jumpToNextWithoutShapes);
    menu->addAction(withKeys(QStringLiteral("Next Image Not Verified"), QStringLiteral("Shift+V")),
        this, &MainWindow::jumpToNextNotVerified);
    menu->addAction(
        withKeys(QStringLiteral("Next Review Status"), QStringLiteral("V")), this, [this] {
            // The shown record may be read only while an image is shown; without one the entry
            // does nothing. setReviewAt stores the canvas's shapes along with the new status.
            if (dataset.hasShown())
                setReviewAt(dataset.shownIndex(), Review::next(dataset.shownRecord().review));
        });
    return menu;
}

QMenu *MainWindow::buildToolsMenu()
{
    auto *menu = new QMenu(QStringLiteral("&Tools"), this);
    menu->setObjectName(QStringLiteral("toolsMenu"));
    menu->addAction(
        QStringLiteral("Dataset Statistics..."), this, &MainWindow::onDatasetStatistics);
    menu->addSeparator();
    addToolCommands(menu);
    menu->addSeparator();
    // prelabel is read through the window when the entry is chosen, so the controller may be
    // created after the menus.
    menu->addAction(withKeys(QStringLiteral("Pre-label Image"), QStringLiteral("Ctrl+I")), this,
        [this] { prelabel->prelabelImage(); });
    menu->addAction(
        QStringLiteral("Pre-label Dataset..."), this, [this] { prelabel->prelabelDataset(); });
    menu->addAction(
        QStringLiteral("Undo Pre-labelling"), this, [this] { prelabel->undoPrelabelling(); });
    menu->addAction(
        QStringLiteral("Pre-label Settings..."), this, [this] { prelabel->showSettings(); });
    return menu;
}

// Appends the video, split and conversion commands to a menu the caller owns. It puts separators
// only between its groups, so the caller sets those before and after.
void MainWindow::addToolCommands(QMenu *menu)
{
    menu->addAction(
        QStringLiteral("Extract Video Frames..."), this, &MainWindow::onExtractVideoFrames);
    menu->addAction(
        QStringLiteral("AI Video Frame Extraction (YOLO)..."), this, &MainWindow::onYoloInference);
    menu->addAction(
        QStringLiteral("Annotate Video with YOLO..."), this, &MainWindow::onYoloAnnotateVideo);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Split Dataset into Train/Test subsets..."), this,
        &MainWindow::onExportSplit);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Convert BBoxes to Key Points"), this,
        &MainWindow::onConvertBBoxesToKeyPoints);
    menu->addAction(QStringLiteral("Convert Key Points to BBoxes"), this,
        &MainWindow::onConvertKeyPointsToBBoxes);
}
