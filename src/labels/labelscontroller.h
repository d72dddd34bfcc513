#pragma once

#include "model/labeldef.h"
#include "model/labeledits.h"

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

class DatasetHost;
class ImageCanvas;
class LabelSet;
class QComboBox;

// The label commands of the window (Manage Labels, Rename Label, Remove Label), the label
// chooser and the colours the canvas draws in. The decisions are the LabelSet's; this asks
// the user, shows the outcome and keeps the widgets in step with the list.
class LabelsController : public QObject
{
    Q_OBJECT

public:
    LabelsController(DatasetHost &host, LabelSet &labels, ImageCanvas *canvas,
        QComboBox *classCombo, QObject *parent = nullptr);

    // The dataset's label file replaces the list; then the widgets show it.
    void load(const QString &annotationsFolder);
    // Writes the label file. A damaged file kept aside first is mentioned once; a write that
    // fails leaves the previous file whole and goes unsaid, as an unreadable file does.
    void save();
    // Shows the list in the chooser, the canvas and the annotations pane (labelNamesChanged).
    void apply();
    // Takes in the label names of the annotation files, for labels that commands wrote.
    void syncFromAnnotations();
    // Appends the names the list lacks and writes the label file.
    void addLabels(const QStringList &names);
    // The same with the colours the labels carry (a format that fixes its colours).
    void addLabelDefs(const QList<LabelDef> &labels);
    QColor colorFor(const QString &name) const;
    // The 16 x 16 square of colour beside a label in the chooser.
    static QPixmap swatch(const QColor &color);

    void onClassComboChanged(const QString &label);
    void manageLabels();
    void renameLabel();
    void removeLabel();
    // The rename and removal loops without their dialogs and summaries. A new name the label
    // name rule refuses, or one equal to from, changes nothing.
    LabelEdits::Counts renameInDataset(const QString &from, const QString &newName);
    LabelEdits::Counts removeFromDataset(const QString &name);

signals:
    // The label names in list order, for the annotations pane's "Change label to:" menu.
    void labelNamesChanged(const QStringList &names);
    // Picking a label for new shapes ended the shape selection.
    void selectionCleared();

private:
    // Whether a dataset-wide edit can start: a dataset is loaded and has a label; otherwise
    // the user is told why not, in a box titled title.
    bool readyToEdit(const QString &title);
    // Takes the list change of a dataset-wide edit to the widgets and the label file.
    void finishEdit(const LabelEdits::Counts &counts);

    DatasetHost &m_host;
    LabelSet &m_labels;
    ImageCanvas *m_canvas;
    QComboBox *m_classCombo;
};
