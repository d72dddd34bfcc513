#pragma once

#include "model/labeldef.h"
#include "model/labeledits.h"

#include <QList>
#include <QString>
#include <QStringList>

class DatasetSession;
class QWidget;

// What the window lends the subsystem controllers (labels, formats and dataset tools, video):
// its dataset, its label list and the refreshes only the window can do. The controllers live
// in folders below the window, so they reach it through this and never include it.
class DatasetHost
{
public:
    virtual ~DatasetHost() = default;

    // The parent of a controller's dialogs and message boxes.
    virtual QWidget *dialogParent() = 0;
    // True when a dataset is loaded; otherwise tells the user so and returns false.
    virtual bool requireDataLoaded() = 0;
    // Takes the canvas's shapes into the shown record, so that the records are whole.
    virtual void syncCurrentBoxes() = 0;
    virtual DatasetSession &session() = 0;
    virtual const QList<LabelDef> &labelList() const = 0;
    // Appends the names the list lacks, each with a colour of its own, and writes the label
    // file; names already listed are left as they are.
    virtual void addLabels(const QStringList &names) = 0;
    // Shows what a command that changed records did: the list rows, the shown image and the
    // status line, then the message (ok: information, otherwise a warning).
    virtual void afterImport(bool ok, const QString &message) = 0;
    // The refresh of afterImport without its message: for records changed on disk and read
    // again (an undone import).
    virtual void refreshRecords() = 0;
    // Writes the dirty records and lists the images folder again, for images a command added.
    virtual void reloadImageList() = 0;
    // Appends the labels whose names the list lacks with the colours they carry, and writes
    // the label file: for imports whose format fixes the colours of the labels it adds.
    virtual void addLabelDefs(const QList<LabelDef> &labels) = 0;
    // Writes the record at index now (the canvas's shapes taken first); a failure is shown
    // to the user. Returns whether the file was written.
    virtual bool saveAnnotationsFor(int index) = 0;
    // Takes a dataset-wide label edit into the window once the label list has followed it:
    // the rows of the changed images, one "Save error" box for the files not written, and
    // the shown image's shapes, pane and status line again.
    virtual void afterLabelEdit(const LabelEdits::Counts &counts) = 0;
};
