#pragma once

#include "model/boxannotation.h"
#include "model/datasetsession.h"
#include "model/imageannotations.h"
#include "model/imageloader.h"
#include "model/labeledits.h"
#include "model/labeldef.h"
#include "model/scanmerge.h"
#include "model/labelset.h"
#include "ui/datasethost.h"

#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

class AnnotationScanner;
class AnnotationsPanel;
class DatasetStatsController;
class DatasetToolsController;
class FormatsController;
class ImageCanvas;
class ImageFilterBar;
class ImageListWidget;
class LabelsController;
class PrelabelController;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;

// The program's only top-level window. It shows the dataset session and asks the user; the
// records, their files and the undo history belong to the DatasetSession it owns.
class MainWindow : public QMainWindow, public DatasetHost
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void onLoadData();
    void onReloadData();
    void scanNextBatch();
    void onSaveCurrent();
    void onImageRowChanged(int row);
    void onCanvasBoxesChanged();
    void onCanvasSelectionChanged(int index);
    void onDrawingCoords(int x1, int y1, int x2, int y2);
    void onAnnotationSelected(int index);
    void onAnnotationDeleteRequested(int index);
    void onLabelChangeRequested(int boxIndex, const QString &newLabel);
    void onFlagChangeRequested(int boxIndex, ShapeFlag flag, bool on);
    void onUndo();
    void onRedo();
    void onNextImage();
    void onPrevImage();
    void onToggleAutoZoom();
    void onRemoveImageRequested(int index);
    void onClassComboChanged(const QString &label);
    void onRenameLabel();
    void onRemoveLabel();
    void onExtractVideoFrames();
    void onYoloInference();
    void onYoloAnnotateVideo();
    void onConvertBBoxesToKeyPoints();
    void onConvertKeyPointsToBBoxes();
    void onExportYoloPose();
    void onImportObjectNames();
    void onExportYolo();
    void onImportYolo();
    void onExportCoco();
    void onImportCoco();
    void onImportCocoPerImage();
    void onExportDota();
    void onImportDota();
    void onExportCsv();
    void onImportCsv();
    void onExportSplit();
    void onExportObjectNames();
    void onExportCollage();
    void syncCurrentBoxes() override;
    void onCreateComboChanged(const QString &tool);
    void onManageLabels();

public:
    // --- mainwindow_load.cpp: dataset loading and background scan ---
    void rebuildImageList();
    // Shows the records the session has just taken: the list, the labels, the scan.
    void showRecords(const QStringList &names);
    void updateImageListItem(int row);
    // True when a dataset is loaded; otherwise tells the user so and returns false.
    bool requireDataLoaded() override;
    // Attaches a dataset as an accepted "Load Data" does: writes every dirty record of the
    // old one, takes both folders, rebuilds the list and starts the scan.
    void loadDataset(const QString &imagesFolder, const QString &annotationsFolder);
    // As loadDataset, but the folder is listed off the window's thread ("Loading…" shows
    // meanwhile) and the records replace the old ones when the listing arrives, with row
    // made current; a later load or reload drops a listing still running.
    void loadInBackground(
        const QString &imagesFolder, const QString &annotationsFolder, int row, bool remember);
    bool isLoading() const { return listingInFlight; }
    int scanPosition() const { return scanMerge.position(); }
    // True from a load until the scan has reached the last image.
    bool isScanning() const;
    // Reads the annotation files for the scan; the window shows what it reads.
    AnnotationScanner *annotationScanner() const { return scanner; }

    // --- mainwindow_session.cpp: the image session ---
    void pushUndo();
    void loadImageAt(int index);
    // Writes one image's file, the shown one even with no shapes (the user's save); on
    // failure shows "Save error" and keeps dirty. Returns whether the file was written.
    bool saveAnnotationsFor(int index) override;
    void updateStatusLabel();
    void doAfterImport(bool ok, const QString &message);
    // Writes every record marked dirty (each failure with its "Save error" box); called at
    // close and before a new load or reload so that nothing marked dirty is lost.
    void saveAllDirty();
    // Raises the image allocation limit once at start-up so that large aerial images open.
    static void configureImageReading();
    // Decodes the shown image and the next one; for tests and benchmarks.
    ImageLoader *imageDecoder() const { return imageLoader; }

    // --- mainwindow_panels.cpp: annotations pane ---
    void refreshAnnotationsPanel();

    // --- mainwindow_labels.cpp: forwards to the LabelsController ---
    void loadLabelConfig();
    void saveLabelConfig();
    void applyLabels();
    void syncClassComboFromAnnotations();
    QColor colorForLabel(const QString &name) const;
    QPixmap labelSwatch(const QColor &color) const;
    // The rename and removal loops of the Edit menu without their dialogs and summaries.
    LabelEdits::Counts renameLabelInDataset(const QString &from, const QString &to);
    LabelEdits::Counts removeLabelFromDataset(const QString &name);
    void afterLabelEdit(const LabelEdits::Counts &counts) override;
    void addLabels(const QStringList &names) override;

    // The dataset being edited; commands that change records (imports) work on
    // session().records() and end in doAfterImport().
    DatasetSession &session() override { return dataset; }
    const DatasetSession &session() const { return dataset; }

    // --- mainwindow.cpp: what the subsystem controllers ask of the window ---
    QWidget *dialogParent() override { return this; }
    void afterImport(bool ok, const QString &message) override { doAfterImport(ok, message); }
    void refreshRecords() override;
    void reloadImageList() override;
    void addLabelDefs(const QList<LabelDef> &added) override;

    // --- mainwindow_menus.cpp ---
    // The window's first size on a screen with this available area: 1280 x 800, or less
    // where that and the desktop's frame around it would not fit.
    static QSize fittedWindowSize(const QSize &available);

    // Read-only access for tests and tools.
    const QList<ImageAnnotations> &imageRecords() const { return dataset.records(); }
    const QList<LabelDef> &labelList() const override { return labels.list(); }
    int shownIndex() const { return dataset.shownIndex(); }
    QString imagesFolderPath() const { return dataset.imagesFolder(); }
    QString annotationsFolderPath() const { return dataset.annotationsFolder(); }
    int undoDepth() const { return dataset.undoDepth(); }
    int redoDepth() const { return dataset.redoDepth(); }
    ImageCanvas *imageCanvas() const { return canvas; }
    ImageListWidget *imageListWidget() const { return imageList; }
    AnnotationsPanel *annotationsPane() const { return annotationsPanel; }
    QComboBox *labelChooser() const { return classCombo; }

    // --- mainwindow_review.cpp: the statistics window, the review status and the jumps ---
    void onDatasetStatistics();
    DatasetStatsController *statistics() const { return statsController; }
    // Shows the image at index and selects shape there; with shape -1, the first shape
    // carrying label.
    void showImageShape(int index, const QString &label, int shape);
    // Gives the image at index the status and writes it at once; a failure is shown.
    void setReviewAt(int index, ReviewStatus status);
    // The next image after the shown one (round the end) that has no shapes, or whose
    // status is not verified; false when there is none.
    bool jumpToNextWithoutShapes();
    bool jumpToNextNotVerified();
    // The image list's right-click menu of row: one checkable action per status.
    void fillReviewMenu(QMenu *menu, int row);
    // Hides the list rows the filter bar lets not through.
    void applyImageFilter();
    // The same, only when the bar filters: for rows made anew or labels the scan brought.
    void reapplyImageFilter();
    ImageFilterBar *imageFilterBar() const { return filterBar; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // --- mainwindow.cpp: toolbar construction ---
    void buildToolBar();
    void buildPanes();
    QPixmap padlockIcon(const QColor &color) const;
    QToolButton *addToolButton(
        QToolBar *bar, const QString &text, const QString &toolTip, const QString &styleSheet);
    void addChoosers(QToolBar *bar);
    void addZoomGroup(QToolBar *bar);
    QMenu *buildEditMenu();
    QMenu *buildExportImportMenu();
    void connectPanes();
    void connectReviewMenu();
    QWidget *buildFilterBar(QWidget *parent);

    // --- mainwindow_menus.cpp: the menu bar, which holds every command with its keys ---
    void buildMenuBar();
    QMenu *buildFileMenu();
    QMenu *buildWindowEditMenu();
    QMenu *buildViewMenu();
    QMenu *buildToolsMenu();
    // The video, split and conversion commands, shared by the toolbar's Edit menu and Tools.
    void addToolCommands(QMenu *menu);
    void fillRecentMenu(QMenu *menu);
    void fillLabelMenu(QMenu *menu);
    // Raises the open help window, or opens one.
    void showHelp();

    // --- mainwindow_load.cpp ---
    void setImageListItem(int row, bool hasFile);
    void collectScannedLabels(const QStringList &found);
    void startScan();
    void stopScan();
    void onScanEntriesReady();
    // Shows the entries the workers have read, whole slices in list order, for a few
    // milliseconds at a time.
    void drainScan();
    // Between these, rows changed by setImageListItem are announced to the view once.
    void beginRowBatch();
    void endRowBatch();

    // --- mainwindow_panels.cpp ---
    // The start of an edit from the annotations pane: an undo snapshot, then a copy of the
    // canvas's shapes in *boxes. False when no image is shown or index is no shape.
    bool beginPaneEdit(int index, QList<BoxAnnotation> *boxes);
    // The end of an edit of shape index: boxes to the canvas and the record, written, shown.
    void finishPaneEdit(int index, const QList<BoxAnnotation> &boxes);

    // --- mainwindow_session.cpp ---
    // Puts the full resolution of the shown image on the canvas when its decode ends.
    void onFullImageDecoded(const QString &imagePath, const QImage &image);
    // Shows the image asked for last once its first frame is decoded.
    void onFirstFrameDecoded(const QString &imagePath, const ImageLoader::Frame &frame);
    void showFirstFrame(int index, ImageLoader::Frame frame);
    // The canvas's size in device pixels: the size a first frame is decoded at.
    QSize canvasPixelSize() const;
    void copySelection();
    void pasteClipboard();
    // Commits the canvas's shapes as an edit of the shown record (DatasetSession::commitEdit)
    // and shows the outcome.
    void commitShownEdit();
    // Refreshes the shown record's row after a write or delete, shows the damaged files kept
    // aside, and "Save error" for a failure. Returns whether the disk holds the shapes.
    bool showEditResult(const DatasetSession::EditResult &result);
    // Refreshes the rows of the records tried and shows one "Save error" box for all the
    // failures.
    void showStoreReport(const DatasetSession::StoreReport &report);
    void showSaveError(const QString &path);
    // Tells the user once about each damaged file the session kept aside before writing.
    void showKeptAside();
    // Writes every dirty record before the window closes. When some cannot be written, asks
    // whether to close without them; false means stay open (the records stay dirty).
    bool writeBeforeClose();
    // The same before a load or reload replaces the records: false means keep the dataset.
    bool writeBeforeReplacing();
    // Writes every dirty record; when some cannot be written, names them and asks question,
    // offering "Back to Window" and leaveText. True when nothing is left to lose or the user
    // chose to leave the records behind.
    bool writeBeforeLeaving(
        const QString &question, const QString &leaveText, const QString &leaveName);
    // The first few of paths, one a line, and how many more there are.
    static QString pathSummary(const QStringList &paths);
    // Leaves the canvas and the annotations pane empty, as with no dataset.
    void clearShownImage();
    void restoreSnapshot(const QList<BoxAnnotation> &snapshot);
    // Refreshes the annotations pane, the shown image's list row and the status line.
    void refreshAfterEdit();
    // The key map; false for keys left to the base class.
    bool handleSessionKey(QKeyEvent *event);
    bool handleControlKey(int key);
    // The keys that work wherever the focus is in the window (a text field keeps its typing):
    // image steps, the shape-kind and label keys, F1 and Ctrl+Q. False for the others.
    // target is the widget the key was sent to.
    bool handleWindowKey(QWidget *target, QKeyEvent *event);
    // Makes the label at row of the chooser current; false when there is none.
    bool chooseLabelAt(int row);

    ImageListWidget *imageList = nullptr;
    AnnotationsPanel *annotationsPanel = nullptr;
    QComboBox *classCombo = nullptr;
    QToolButton *autoZoomButton = nullptr;
    bool autoZoom = false;
    QComboBox *createCombo = nullptr;
    ImageCanvas *canvas = nullptr;
    QLabel *statusLabel = nullptr;
    // The subsystem controllers of src/exchange/ui; their commands keep the slots above as
    // forwards (mainwindow_exchange.cpp).
    FormatsController *formats = nullptr;
    DatasetToolsController *datasetTools = nullptr;
    DatasetStatsController *statsController = nullptr;
    ImageFilterBar *filterBar = nullptr;
    DatasetSession dataset;
    QList<BoxAnnotation> clipboard;
    LabelSet labels;
    LabelsController *labelsController = nullptr;
    PrelabelController *prelabel = nullptr;

    // --- mainwindow_load.cpp: the scan. One scanner and one timer that shows its entries, so
    // that a new load restarts the chain instead of starting a second one ---
    QTimer *scanTimer = nullptr;
    AnnotationScanner *scanner = nullptr;
    ScanMerge scanMerge;
    // --- mainwindow_session.cpp ---
    ImageLoader *imageLoader = nullptr;
    // The row whose first frame is being decoded while the previous image stays shown; -1.
    int pendingShowIndex = -1;
    bool rowBatchOpen = false;
    // Raised by every load; a background listing is shown only if no load came after it.
    quint64 listingTicket = 0;
    bool listingInFlight = false;
    QString listingImages;
    QString listingAnnotations;
    bool rowBatchSignalsWereBlocked = false;
    int rowBatchFirst = -1;
    int rowBatchLast = -1;
};
