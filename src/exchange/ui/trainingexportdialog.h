#pragma once

#include "exchange/ultralytics.h"
#include "model/imageannotations.h"
#include "model/labeldef.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Asks for a training dataset's task, its train/val split and how images are placed, and
// shows what the export would write with those choices before anything is written.
class TrainingExportDialog : public QDialog
{
    Q_OBJECT

public:
    // records with their annotation files read.
    TrainingExportDialog(const QList<ImageAnnotations> &records, const QList<LabelDef> &labels,
        QWidget *parent = nullptr);

    ExportImport::TrainingOptions options() const;
    // The preview's text, as shown.
    QString previewText() const;

private:
    void updatePreview();

    QList<ImageAnnotations> m_records;
    QList<LabelDef> m_labels;
    // The seed the preview uses when the seed field is empty; the export uses it too, so
    // that the counts shown are the counts written.
    quint32 m_seed;
    QComboBox *m_task;
    QSpinBox *m_valPercent;
    QLineEdit *m_seedEdit;
    QCheckBox *m_copy;
    QCheckBox *m_replace;
    QLabel *m_preview;
};
