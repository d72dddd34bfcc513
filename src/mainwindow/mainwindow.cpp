#include "mainwindow/mainwindow.h"

#include "ui/theme.h"
#include "canvas/imagecanvas.h"
#include "exchange/ui/datasettoolscontroller.h"
#include "exchange/ui/formatscontroller.h"
#include "help/helpwindow.h"
#include "labels/labelscontroller.h"
#include "model/annotationscanner.h"
#include "model/imageloader.h"
#include "model/shapekinds.h"
#include "mainwindow/annotationspanel.h"
#include "mainwindow/imagelistdelegate.h"
#include "mainwindow/imagelistwidget.h"
#include "video/prelabelcontroller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These sheets are set on the buttons themselves, so where they clash with the rule buildToolBar
// gives the bar, such as on padding, the button's own value wins. Hiding menu-indicator removes
// the small arrow Qt draws on a button that has a menu.
const char *const menuButtonSheet
    = "QToolButton { color: #aaaaaa; font-weight: bold; font-size: 13px; padding: 2px 8px; "
      "border: 1px solid #aaaaaa; border-radius: 3px; background: transparent; }"
      "QToolButton:hover { color: #ff4444; border-color: #ff4444; }"
      "QToolButton::menu-indicator { image: none; }";
const char *const smallButtonSheet
    = "QToolButton { color: #aaaaaa; font-weight: bold; font-size: 13px; padding: 2px 6px; "
      "border: 1px solid #aaaaaa; border-radius: 3px; background: transparent; }"
      "QToolButton:hover { color: #ff4444; border-color: #ff4444; }";
const char *const helpButtonSheet
    = "QToolButton { color: #aaaaaa; font-weight: bold; font-size: 13px; padding: 2px 8px; "
      "border: 1px solid #aaaaaa; border-radius: 3px; background: transparent; }"
      "QToolButton:hover { color: #ff4444; border-color: #ff4444; }";
const char *const reloadButtonSheet
    = "QToolButton { color: #aaaaaa; font-weight: bold; font-size: 16px; max-height: 22px; "
      "padding: 2px 6px; border: 1px solid #aaaaaa; border-radius: 3px; "
      "background: transparent; }"
      "QToolButton:hover { color: #ff4444; border-color: #ff4444; }";
// A checked button already has the red border that hovering gives an unchecked one, so it needs a
// third colour, white, to show that the mouse is over it.
const char *const lockButtonSheet
    = "QToolButton { border: 1px solid #aaaaaa; border-radius: 3px; padding: 2px 6px; "
      "background: transparent; max-height: 21px; }"
      "QToolButton:hover { border-color: #ff4444; }"
      "QToolButton:checked { border-color: #ff4444; }"
      "QToolButton:checked:hover { border-color: #ffffff; }";

// The same red and grey as the borders in lockButtonSheet. A style sheet cannot recolour a painted
// pixmap, so the icon colour is kept here and must be changed together with the sheet.
const QColor lockOnColor(0xff, 0x44, 0x44);
const QColor lockOffColor(0xaa, 0xaa, 0xaa);

// Widgets in which Space is text, not the pan modifier.
bool takesTypedSpace(const QWidget *widget)
{
    // The casts also match subclasses. A combo box counts even when it is not editable, because
    // Space opens its list.
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QComboBox *>(widget);
}

// A popup menu or a modal dialog takes the mouse while it is open, so the button that
// opened it is never told that the mouse left and keeps its hover colour. Once the popup or
// dialog is gone, a button the mouse is no longer over is told so.
void clearStaleHover(QWidget *button)
{
    // Nothing to do when the button is not marked as hovered, or when the mouse really is over it.
    // The cursor position is global, so it is mapped into the button's own coordinates before the
    // test against rect().
    if (!button->testAttribute(Qt::WA_UnderMouse)
        || button->rect().contains(button->mapFromGlobal(QCursor::pos())))
        return;
    // Styles take the hover state from this attribute, so it has to be off before the repaint
    // below.
    button->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    // sendEvent delivers before it returns, which is why the event can live on the stack;
    // postEvent would need one allocated on the heap.
    QCoreApplication::sendEvent(button, &leave);
    button->update();
}

// A menu button's menu has closed only after aboutToHide returns, hence the queued check;
// a click handler that ran a modal dialog has returned before the connection made last.
void clearHoverAfterPopups(QToolButton *button)
{
    // The button is also the context object of both connections below, so they end with it and the
    // captured pointer is not used after its deletion.
    const auto clear = [button] {
        clearStaleHover(button);
    };
    // The menu is looked up once, at this call. A button must therefore have been given its menu
    // beforehand, or it is treated as a plain click button.
    if (QMenu *menu = button->menu())
        QObject::connect(menu, &QMenu::aboutToHide, button, clear, Qt::QueuedConnection);
    else
        QObject::connect(button, &QToolButton::clicked, button, clear);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , scanTimer(new QTimer(this))
    , scanner(new AnnotationScanner(this))
    , imageLoader(new ImageLoader(this))
{
    setWindowTitle(QStringLiteral("Vellumark (Beta)"));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(fittedWindowSize(screen->availableGeometry().size()));
    else
        resize(1280, 800);
    scanTimer->setObjectName(QStringLiteral("scanTimer"));
    scanTimer->setSingleShot(true);
    connect(scanTimer, &QTimer::timeout, this, &MainWindow::drainScan);
    connect(scanner, &AnnotationScanner::entriesReady, this, &MainWindow::onScanEntriesReady);
    connect(imageLoader, &ImageLoader::fullImageReady, this, &MainWindow::onFullImageDecoded);
    connect(imageLoader, &ImageLoader::firstFrameReady, this, &MainWindow::onFirstFrameDecoded);
    formats = new FormatsController(*this, ExportImport::FormatRegistry::standard(), this);
    datasetTools = new DatasetToolsController(*this, this);

    buildToolBar();
    buildPanes();
    prelabel = new PrelabelController(*this, canvas, statusBar(), this, this);
    buildMenuBar();

    statusLabel = new QLabel(QStringLiteral("No data loaded. Click 'Load Data' to begin."), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusBar()->addWidget(statusLabel);

    labelsController = new LabelsController(*this, labels, canvas, classCombo, this);
    connect(labelsController, &LabelsController::labelNamesChanged, annotationsPanel,
        &AnnotationsPanel::setLabelNames);
    connect(labelsController, &LabelsController::selectionCleared, annotationsPanel,
        [this] { annotationsPanel->setSelectedIndex(-1); });
    applyLabels();

    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // Done while the object is still whole: after this body the members are destroyed, and then
    // the child widgets, canvas included.
    qApp->removeEventFilter(this);
}

void MainWindow::addLabelDefs(const QList<LabelDef> &added)
{
    labelsController->addLabelDefs(added);
}

void MainWindow::reloadImageList()
{
    // The rebuild replaces the records, so what an import left unsaved goes to disk first.
    saveAllDirty();
    rebuildImageList();
}

// Makes a button owned by the bar and appends it at the bar's current end, so the order of calls
// is the order on screen. The caller connects the click or sets a menu.
QToolButton *MainWindow::addToolButton(
    QToolBar *bar, const QString &text, const QString &toolTip, const QString &styleSheet)
{
    auto *button = new QToolButton(bar);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setStyleSheet(styleSheet);
    bar->addWidget(button);
    return button;
}

void MainWindow::buildToolBar()
{
    QToolBar *bar = addToolBar(QStringLiteral("Main"));
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setMovable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    // 34 px high as one row; only a lower bound, so that the overflow of a narrow window can
    // open below the row instead of being cut off at the bar's height.
    bar->setMinimumHeight(34);
    // The theme's 4 px gaps, 6 px separators and 8 px action padding overflow 1280 px with
    // Debian's fonts and push Help into the overflow; these keep every command on the
    // bar at the default window size. A spacing rule in the bar's own sheet does not reach its
    // layout, so the layout's spacing is set directly.
    bar->setStyleSheet(QStringLiteral("QToolBar::separator { width: 1px; margin: 3px 1px; "
                                      "background: #3a3d45; }"
                                      "QToolBar > QToolButton { padding: 3px 4px; }"));
    bar->layout()->setSpacing(2);
    bar->setIconSize(QSize(16, 16));

    QToolButton *load = addToolButton(bar, QStringLiteral("Load Data"),
        QStringLiteral("Select images folder and annotations folder"),
        QString::fromLatin1(menuButtonSheet));
    connect(load, &QToolButton::clicked, this, &MainWindow::onLoadData);
    QToolButton *reload = addToolButton(bar, QStringLiteral("\u21BA"),
        QStringLiteral("Reload current folders (re-scan images and annotations)"),
        QString::fromLatin1(reloadButtonSheet));
    connect(reload, &QToolButton::clicked, this, &MainWindow::onReloadData);
    bar->addSeparator();
    bar->addSeparator();

    addChoosers(bar);
    bar->addSeparator();
    addZoomGroup(bar);
    bar->addSeparator();

    QAction *prev = bar->addAction(QStringLiteral("< Prev"));
    prev->setToolTip(QStringLiteral("Previous image  (Left / A)"));
    connect(prev, &QAction::triggered, this, &MainWindow::onPrevImage);
    QAction *next = bar->addAction(QStringLiteral("Next >"));
    next->setToolTip(QStringLiteral("Next image  (Right / D)"));
    connect(next, &QAction::triggered, this, &MainWindow::onNextImage);
    bar->addSeparator();

    QToolButton *edit = addToolButton(bar, QStringLiteral("Edit"),
        QStringLiteral("Edit labels across the whole dataset"),
        QString::fromLatin1(menuButtonSheet));
    edit->setMenu(buildEditMenu());
    edit->setPopupMode(QToolButton::InstantPopup);
    bar->addSeparator();
    QToolButton *exchange = addToolButton(bar, QStringLiteral("Export / Import"),
        QStringLiteral("Export or import annotations in various formats"),
        QString::fromLatin1(menuButtonSheet));
    exchange->setMenu(buildExportImportMenu());
    exchange->setPopupMode(QToolButton::InstantPopup);
    bar->addSeparator();

    QToolButton *help = addToolButton(bar, QStringLiteral("Help"),
        QStringLiteral("Open Vellumark tutorial and keyboard shortcuts"),
        QString::fromLatin1(helpButtonSheet));
    connect(help, &QToolButton::clicked, this, &MainWindow::showHelp);

    for (QToolButton *button : bar->findChildren<QToolButton *>())
        clearHoverAfterPopups(button);
}

// The shape-kind chooser and the label chooser with its editor button.
void MainWindow::addChoosers(QToolBar *bar)
{
    bar->addWidget(new QLabel(QStringLiteral(" Create: "), bar));
    createCombo = new QComboBox(bar);
    createCombo->setObjectName(QStringLiteral("createCombo"));
    // Each entry stores its shape type as an int, which onCreateComboChanged reads back. The two
    // leading spaces belong to the entry's text, so a lookup by text must include them.
    for (const ShapeKind &kind : ShapeKinds::all())
        createCombo->addItem(QStringLiteral("  ") + kind.chooserText, int(kind.type));
    createCombo->setToolTip(QStringLiteral("Select annotation type to draw"));
    createCombo->setMinimumWidth(130);
    bar->addWidget(createCombo);
    // Connected after the entries are in, so the automatic selection of the first one does not
    // call the slot.
    connect(createCombo, &QComboBox::currentTextChanged, this, &MainWindow::onCreateComboChanged);
    bar->addSeparator();

    bar->addWidget(new QLabel(QStringLiteral(" Label: "), bar));
    classCombo = new QComboBox(bar);
    classCombo->setObjectName(QStringLiteral("classCombo"));
    classCombo->setToolTip(QStringLiteral("Label for new bounding boxes"));
    classCombo->setMinimumWidth(160);
    bar->addWidget(classCombo);
    connect(classCombo, &QComboBox::currentTextChanged, this, &MainWindow::onClassComboChanged);
    QToolButton *manage = addToolButton(bar, QStringLiteral("+/-"),
        QStringLiteral("Add / remove labels and assign colors"),
        QString::fromLatin1(smallButtonSheet));
    connect(manage, &QToolButton::clicked, this, &MainWindow::onManageLabels);
}

// The zoom buttons are connected once the canvas exists (connectPanes).
void MainWindow::addZoomGroup(QToolBar *bar)
{
    auto *group = new QWidget(bar);
    group->setObjectName(QStringLiteral("zoomGroup"));
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(new QLabel(QStringLiteral("Zoom: "), group));
    // The text doubles as the end of the object name, as in zoomButton_fit. connectPanes repeats
    // the same three strings, so a change here must be made there too.
    const QList<QPair<QString, QString>> buttons = {
        {QStringLiteral("+"), QStringLiteral("Zoom in  (+)")},
        {QStringLiteral("-"), QStringLiteral("Zoom out  (-)")},
        {QStringLiteral("fit"), QStringLiteral("Fit image to window  (F)")},
    };
    int fitHeight = 0;
    for (const auto &[text, toolTip] : buttons) {
        auto *button = new QToolButton(group);
        button->setObjectName(QStringLiteral("zoomButton_") + text);
        button->setText(text);
        button->setToolTip(toolTip);
        button->setStyleSheet(QString::fromLatin1(smallButtonSheet));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        // Each pass overwrites the height, so the value left is that of the last button, "fit".
        // The padlock button is fixed to it below so that the group lines up.
        fitHeight = button->sizeHint().height();
    }

    autoZoomButton = new QToolButton(group);
    autoZoomButton->setObjectName(QStringLiteral("autoZoomButton"));
    autoZoomButton->setCheckable(true);
    autoZoomButton->setIconSize(QSize(12, 12));
    autoZoomButton->setIcon(padlockIcon(lockOffColor));
    autoZoomButton->setToolTip(
        QStringLiteral("Auto-zoom lock: when enabled, switching images automatically\n"
                       "zooms in to show all annotations with a 50px border."));
    autoZoomButton->setStyleSheet(QString::fromLatin1(lockButtonSheet));
    autoZoomButton->setMinimumHeight(fitHeight);
    autoZoomButton->setMaximumHeight(fitHeight);
    // The icon follows toggled, which is also emitted when code changes the state; the zooming
    // follows clicked, so a plain setChecked() updates the padlock without moving the view.
    connect(autoZoomButton, &QToolButton::toggled, this, [this](bool checked) {
        autoZoomButton->setIcon(padlockIcon(checked ? lockOnColor : lockOffColor));
    });
    connect(autoZoomButton, &QToolButton::clicked, this, &MainWindow::onToggleAutoZoom);
    layout->addWidget(autoZoomButton);
    bar->addWidget(group);
}

QMenu *MainWindow::buildEditMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("editMenu"));
    menu->addAction(QStringLiteral("Rename Label..."), this, &MainWindow::onRenameLabel);
    menu->addAction(QStringLiteral("Remove Label..."), this, &MainWindow::onRemoveLabel);
    menu->addSeparator();
    addToolCommands(menu);
    return menu;
}

QMenu *MainWindow::buildExportImportMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("exportImportMenu"));
    formats->addMenuEntries(menu, Theme::addMenuSection);
    Theme::addMenuSection(menu, QStringLiteral("Collage"));
    menu->addAction(QStringLiteral("Export Collage..."), this, &MainWindow::onExportCollage);
    return menu;
}

void MainWindow::buildPanes()
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *left = new QWidget(splitter);
    left->setMinimumWidth(220);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(6, 4, 0, 0);
    leftLayout->setSpacing(4);
    auto *header = new QLabel(QStringLiteral("Images"), left);
    QFont bold = header->font();
    bold.setWeight(QFont::Bold);
    header->setFont(bold);
    leftLayout->addWidget(header);
    leftLayout->addWidget(buildFilterBar(left));

    imageList = new ImageListWidget(left);
    imageList->setObjectName(QStringLiteral("imageList"));
    imageList->setMinimumWidth(220);
    imageList->setAlternatingRowColors(true);
    imageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every row has the delegate's height; with this the list lays out a hundred thousand
    // rows from one size hint instead of asking for each.
    imageList->setUniformItemSizes(true);
    leftLayout->addWidget(imageList);

    canvas = new ImageCanvas(splitter);
    annotationsPanel = new AnnotationsPanel(splitter);
    splitter->addWidget(left);
    splitter->addWidget(canvas);
    splitter->addWidget(annotationsPanel);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    connectPanes();
    setCentralWidget(splitter);
}

void MainWindow::connectPanes()
{
    connect(imageList, &ImageListWidget::currentRowChanged, this, &MainWindow::onImageRowChanged);
    connectReviewMenu();
    connect(imageList->delegate, &ImageListDelegate::removeRequested, this,
        &MainWindow::onRemoveImageRequested);
    connect(canvas, &ImageCanvas::boxesChanged, this, &MainWindow::onCanvasBoxesChanged);
    connect(canvas, &ImageCanvas::selectionChanged, this, &MainWindow::onCanvasSelectionChanged);
    connect(canvas, &ImageCanvas::drawingCoords, this, &MainWindow::onDrawingCoords);
    connect(canvas, &ImageCanvas::aboutToChange, this, &MainWindow::pushUndo);
    connect(canvas, &ImageCanvas::scaleChanged, this, &MainWindow::updateStatusLabel);
    connect(annotationsPanel, &AnnotationsPanel::selectionRequested, this,
        &MainWindow::onAnnotationSelected);
    connect(annotationsPanel, &AnnotationsPanel::deleteRequested, this,
        &MainWindow::onAnnotationDeleteRequested);
    connect(annotationsPanel, &AnnotationsPanel::labelChangeRequested, this,
        &MainWindow::onLabelChangeRequested);
    connect(annotationsPanel, &AnnotationsPanel::flagChangeRequested, this,
        &MainWindow::onFlagChangeRequested);
    connect(canvas, &ImageCanvas::labelChangeRequested, this, &MainWindow::onLabelChangeRequested);
    connect(annotationsPanel, &AnnotationsPanel::occludedToggleRequested, canvas,
        &ImageCanvas::toggleOccluded);

    // The zoom buttons were built with the toolbar, before the canvas existed.
    const QList<QPair<QString, void (ImageCanvas::*)()>> zoom = {
        {QStringLiteral("+"), &ImageCanvas::zoomIn},
        {QStringLiteral("-"), &ImageCanvas::zoomOut},
        {QStringLiteral("fit"), &ImageCanvas::zoomFit},
    };
    for (const auto &[text, slot] : zoom) {
        auto *button = findChild<QToolButton *>(QStringLiteral("zoomButton_") + text);
        connect(button, &QToolButton::clicked, canvas, slot);
    }
}

// Draws on a 12 by 12 pixmap, the same size as the button's icon size, so the icon is not scaled
// down.
QPixmap MainWindow::padlockIcon(const QColor &color) const
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(3.84, 4.44);
    shackle.lineTo(3.84, 2.16);
    // The leg has reached (3.84, 2.16), the left end of this ellipse, whose centre height is 0.72
    // + 1.44 = 2.16. Qt counts angles anticlockwise, so -180 from 180 degrees runs over the top to
    // (8.16, 2.16), where the right leg begins.
    shackle.arcTo(QRectF(3.84, 0.72, 4.32, 2.88), 180.0, -180.0);
    shackle.lineTo(8.16, 4.44);
    painter.drawPath(shackle);
    painter.drawRoundedRect(QRectF(0.96, 4.44, 10.08, 6.72), 1.5, 1.5);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    // The keyhole is centred across the icon: 5.04 + 1.92 / 2 = 6. It is filled without a pen so
    // that the outline does not make it larger.
    painter.drawEllipse(QRectF(5.04, 6.3024, 1.92, 1.92));
    return pixmap;
}

void MainWindow::onCreateComboChanged(const QString &tool)
{
    // The chooser is connected while the toolbar is built, before buildPanes creates the canvas,
    // so a change in between has nowhere to go.
    if (!canvas)
        return;
    // The entry carries its kind; a text that is no entry gives the box.
    const QVariant kind = createCombo->itemData(createCombo->findText(tool));
    canvas->setCurrentShape(
        kind.isValid() ? static_cast<ShapeType>(kind.toInt()) : ShapeType::BBox);
}

// The button has already changed its state when clicked is emitted, so isChecked() gives the new
// one. Switching the lock off returns to the whole image at once.
void MainWindow::onToggleAutoZoom()
{
    autoZoom = autoZoomButton->isChecked();
    if (!autoZoom) {
        canvas->zoomFit();
        return;
    }
    // Without an image or without shapes there is nothing to zoom to: the view stays as it is and
    // just the flag is kept.
    if (dataset.hasShown() && !canvas->boxes().isEmpty())
        canvas->zoomToAnnotations(50);
}

// After an image fails to decode, the list's current row rests on it while the previous
// image stays shown. Stepping goes on from whichever of the two lies further along, so that
// the broken image can be passed with the keyboard instead of being asked for again.
void MainWindow::onPrevImage()
{
    const int row = imageList->currentRow();
    const int shown = dataset.shownIndex();
    // While a decode runs, the row is the image the user is on; rows the filter hides are
    // stepped over.
    const int from = row >= 0 && (row < shown || imageLoader->isFirstFramePending()) ? row : shown;
    int to = from - 1;
    while (to >= 0 && imageList->isRowHidden(to))
        --to;
    if (to >= 0)
        imageList->setCurrentRow(to);
}

void MainWindow::onNextImage()
{
    int to = std::max(dataset.shownIndex(), imageList->currentRow()) + 1;
    while (to < dataset.records().size() && imageList->isRowHidden(to))
        ++to;
    if (to < dataset.records().size())
        imageList->setCurrentRow(to);
}

// Space anywhere in the main window holds the canvas in pan mode, except where it is text.
// Dialogs, other windows and open menus keep Space for their own buttons and items.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!canvas)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The window's own keys work wherever the focus is in the window, before a list or a
    // button can take them as its own navigation.
    auto *target = qobject_cast<QWidget *>(watched);
    if (type == QEvent::KeyPress && target && target->window() == this
        && !QApplication::activePopupWidget() && !QApplication::activeModalWidget()
        && handleWindowKey(target, key))
        return true;
    if (key->key() != Qt::Key_Space || key->isAutoRepeat())
        return false;
    const QWidget *focus = QApplication::focusWidget();
    if (focus && (takesTypedSpace(focus) || focus->window() != this))
        return false;
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    canvas->setSpaceHeld(type == QEvent::KeyPress);
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // False means the user chose to stay, with the unwritten records still marked dirty. Ignoring
    // the event is what keeps the window open.
    if (!writeBeforeClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
