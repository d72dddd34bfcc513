/*
 * Declares the Qt Test class whose slots are defined over several source files and grouped below
 * by the one that defines them. Qt Test finds the private slots by itself: a slot named like a
 * test with _data at the end fills a table first, and the test then runs once for each row. The
 * groups share one scratch folder and the helpers at the bottom, and a test reaches its files
 * through path(). A slot declared here needs a definition in one of those sources, or the test
 * program does not link.
 */
#pragma once

#include "model/boxannotation.h"

#include <QObject>
#include <QTemporaryDir>

// A forward declaration is enough here, as openSession() takes the session by reference; a source
// that creates one includes model/datasetsession.h itself, as tst_safety.cpp does.
class DatasetSession;

// Lets both types travel in a QVariant, which is how table columns and QFETCH carry values. The
// macro needs the complete type, hence the include of boxannotation.h.
Q_DECLARE_METATYPE(BoxAnnotation)
Q_DECLARE_METATYPE(ShapeType)

// The records, their geometry rules and the annotation file reader and writer.
class TestModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test and again before each table row. The tests count on an
    // empty scratch folder at that point: atomicWriteFailedStepKeepsOldFile(), for one, expects
    // t.xml to be the single file there at its end.
    void init();

    // --- tst_model.cpp: records and geometry rules ---
    void pixelRect_data();
    void pixelRect();
    void boundsRect_data();
    void boundsRect();
    void fromPixelRect_data();
    void fromPixelRect();
    void shapeTypeName_data();
    void shapeTypeName();
    void shapeTypeFromName_data();
    void shapeTypeFromName();
    void defaults();
    void shapeKinds();
    void decimalTextAsQt_data();
    void decimalTextAsQt();

    // --- tst_vocxml.cpp: writing ---
    void saveExactText();
    void saveGeometry_data();
    void saveGeometry();
    void roundTripAllKinds();
    void roundTripLabels_data();
    void roundTripLabels();
    void saveReplacesWholeFile();
    void saveFailure_data();
    void saveFailure();
    void saveOnFullDiskKeepsOldFile();
    void bndboxInEveryObject();
    void flagsRoundTrip_data();
    void flagsRoundTrip();
    void foreignRoundTrip_data();
    void foreignRoundTrip();
    void foreignFollowsItsObject();

    // --- tst_vocxml.cpp: reading ---
    void load_data();
    void load();
    void loadUnreadableKeepsBoxes_data();
    void loadUnreadableKeepsBoxes();
    void loadDtdDoesNotExpand();
    void readLabels_data();
    void readLabels();
    void labelScanAgreesWithReader_data();
    void labelScanAgreesWithReader();
    void labelScanAgreesOnVariants();

    // --- tst_datasetsession.cpp: records, files and history of an open dataset ---
    void sessionRecords();
    void sessionHistory();
    void sessionHistoryDropsUnchanged();
    void sessionStore_data();
    void sessionStore();
    void sessionStoreAllDirty();
    void sessionLabelEditsReportFailures();
    void sessionGuardsFiles_data();
    void sessionGuardsFiles();
    void sessionEdit_data();
    void sessionEdit();
    void sessionStepAwayWritesOnlyChanged();
    void scanMergeKeepsTouched();
    void scanMergeSlices();
    void datasetLabelsInFileOrder();

    // --- tst_changejournal.cpp: what a dataset-wide run keeps for undoing it ---
    void journalKeepsWithoutCopying_data();
    void journalKeepsWithoutCopying();
    void journalLinkNotDurable();
    void journalTellsChangesSinceRun();

    // --- tst_safety.cpp: damaged files, odd folders, phone photos, hostile sizes ---
    void loadReportsDamage_data();
    void loadReportsDamage();
    void loadLimits_data();
    void loadLimits();
    void keepAside_data();
    void keepAside();
    void labelFileStatus_data();
    void labelFileStatus();
    void fifoNeverOpened();
    void readAllRefusesHostileInput_data();
    void readAllRefusesHostileInput();
    void namesakesNeverShareFile();
    void wholeCommitPutsEverythingBack_data();
    void wholeCommitPutsEverythingBack();
    void batchNeverReplacesProtectedFile();
    void batchRemovesStaleTemporaries();
    void longNameSavedTwice_data();
    void longNameSavedTwice();
    void atomicWriteKeepsModeAndLink();
    void atomicWriteFailedStepKeepsOldFile_data();
    void atomicWriteFailedStepKeepsOldFile();
    void damagedFileKeptAsideBeforeWrite_data();
    void damagedFileKeptAsideBeforeWrite();
    void removeStaleTemporaries_data();
    void removeStaleTemporaries();
    void uprightSize_data();
    void uprightSize();
    void headerSizes_data();
    void headerSizes();

    // The batched writer of many files.
    void batchWriterLinks_data();
    void batchWriterLinks();
    void batchWriterCopy();
    void batchWriterCountsFailures_data();
    void batchWriterCountsFailures();
    void batchWriterRemovesLinks();
    void batchWriterFailedStepKeepsTarget_data();
    void batchWriterFailedStepKeepsTarget();
    void batchWriterNewFilesInPlace_data();
    void batchWriterNewFilesInPlace();

private:
    // Gives the full path of name inside the scratch folder. The file need not exist: some tests
    // ask for names that are missing on purpose.
    QString path(const QString &name) const;
    void unmountTmpfs();
    void openSession(DatasetSession &session);

    // Held by pointer so that the folder can be replaced while the test object lives on; a
    // QTemporaryDir by default deletes its folder when it is destroyed.
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_tmpfs;
};
