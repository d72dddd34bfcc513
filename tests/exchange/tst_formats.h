/*
 * Declares the one Qt Test class behind the exchange tests and the small fixtures its two source
 * files share. Qt Test finds the private slots through the meta-object and runs them in the order
 * they stand here, so a test that is defined in a source file but not declared as a slot would not
 * run. What the tests have in common is the temporary folder in tmp: path() turns a short name
 * into a file inside it, and the record helpers build the images that exports and imports work on.
 */
#pragma once

#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QObject>
#include <QScopedPointer>
#include <QTemporaryDir>

// The interchange formats without a window: exports, imports, round trips, hostile files
// and the command line.
class DatasetSession;

class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once before the first test and init before each test function,
    // for a table-driven test before each of its rows. Neither is counted as a test of its own.
    void initTestCase();
    void init();

    // tst_formats.cpp: the shared rules and the exports
    void clampToImage_data();
    // Runs once for each row of the table filled by the slot with the same name plus _data. The
    // two names must stay in step, or the test runs without its rows and its QFETCH calls fail.
    void clampToImage();
    void effectiveImageSizeFromHeader();
    void exportRectPerKind_data();
    void exportRectPerKind();
    void yoloExportLines_data();
    void yoloExportLines();
    void yoloExportReadsStoredShapes();
    void exportAppendsUnlistedLabels_data();
    void exportAppendsUnlistedLabels();
    void yoloExportKeepsClassList();
    void exportWriteFailures_data();
    void exportWriteFailures();
    void exportSameBaseName_data();
    void exportSameBaseName();
    void exportReplacesWholeFile();
    void manyImagesKeepListOrder();
    void poseLines_data();
    void poseLines();
    void poseGrouping_data();
    void poseGrouping();
    void poseCommandLineSlots();
    void poseFlipIndex_data();
    void poseFlipIndex();
    void poseImagesPlaced_data();
    void poseImagesPlaced();
    void poseDataYaml();
    void yamlScalarsReadBack();
    void cocoDocument();
    void cocoLayoutIsQts_data();
    void cocoLayoutIsQts();
    void cocoReadByStandardReader();
    void cocoKeypointsGrouped();
    void dotaLines_data();
    void dotaLines();
    void csvRows();
    void csvReadByStandardReader();
    void classNames();
    void reportMessage_data();
    void reportMessage();
    void exportCountsShapesLeftOut();

    // tst_formats_import.cpp: the imports, round trips and the command line
    void yoloImport_data();
    void yoloImport();
    void dataYamlForms_data();
    void dataYamlForms();
    void yoloPoseKeypointNames_data();
    void yoloPoseKeypointNames();
    void yoloImportMatching();
    void cocoImport_data();
    void cocoImport();
    void hostileJson_data();
    void hostileJson();
    void importFolderMissing_data();
    void importFolderMissing();
    void dotaImport_data();
    void dotaImport();
    void csvImport_data();
    void csvImport();
    void classNamesImport();
    void oddTextFiles_data();
    void oddTextFiles();
    void poseExportReadsBack();
    void exportsClampAndLeaveOutDegenerate_data();
    void exportsClampAndLeaveOutDegenerate();
    void cocoRoundTripKeepsIds();
    void flagsCarriedByCocoAndDota();
    void importedLabelsFollowTheNameRule();
    void labelmeRoundTrip();
    void labelmeImport_data();
    void labelmeImport();
    void roundTrip_data();
    void roundTrip();
    void commandLineExitCodes_data();
    void commandLineExitCodes();
    void commandLineImportWritesFiles();
    void commandLineImportKeepsDamagedAside();
    void commandLineExportOfDamagedFile_data();
    void commandLineExportOfDamagedFile();
    void loadWithShapesKeepsTheScannedLabels();
    void commandLineExportRefusesDatasetFiles_data();
    void commandLineExportRefusesDatasetFiles();
    void commandLineImportPartialFailure_data();
    void commandLineImportPartialFailure();
    void importChoiceCounts_data();
    void importChoiceCounts();
    void commandLineImportUndo();
    void commandLineImportLocked();
    void commandLineImportFaultKeepsFilesWhole_data();
    void commandLineImportFaultKeepsFilesWhole();
    void sessionBatchStopped();
    void labelEditWaitsForOtherWriter();
    void sessionKeepsChangeMadeOnDisk_data();
    void sessionKeepsChangeMadeOnDisk();

private:
    // name must be relative, and tmp must hold a folder before the first call. Dots are kept as
    // they are: "ann/../img/a.png" stays a second way to name the image, which
    // commandLineExportRefusesDatasetFiles needs.
    QString path(const QString &name) const { return tmp->filePath(name); }
    // A record of a width x height image called name (no file on disk) with shapes.
    ImageAnnotations record(
        const QString &name, int width, int height, const QList<BoxAnnotation> &boxes = {}) const;
    // img/a.png (100 x 100) with one stored "car" box, loaded into session and shown; its
    // record.
    ImageAnnotations showStoredCar(DatasetSession &session) const;

    // Owns the folder: resetting or destroying the pointer destroys the QTemporaryDir, which by
    // default removes the folder with its files.
    QScopedPointer<QTemporaryDir> tmp;
};

// Shared fixtures.
BoxAnnotation box(double x0, double y0, double x1, double y1, const QString &label = "car");
// The order of names is kept, and tests rely on it: yoloPoseKeypointNames sets the template of
// list[0], and classNamesImport looks for a new label behind the given ones.
QList<LabelDef> labelsNamed(const QStringList &names);
QStringList fileLines(const QString &path);
