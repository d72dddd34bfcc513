#pragma once

#include "exchange/autolabelrun.h"
#include "model/labeldef.h"
#include "model/labelmapping.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTableWidget;

// What the user chose for pre-labelling: the model file, the thresholds, what a dataset run
// does to labelled images.
struct PrelabelOptions
{
    QString modelPath;
    double conf = 0.25;
    double iou = 0.7;
    AutolabelPolicy policy = AutolabelPolicy::SkipLabelled;
};

// "Pre-label Settings": the options and the model's label mapping, one row per class the
// model has named so far (an empty label ignores the class).
class PrelabelDialog : public QDialog
{
    Q_OBJECT

public:
    PrelabelDialog(const PrelabelOptions &options, const QStringList &classes,
        const LabelMapping &mapping, const QList<LabelDef> &labels, QWidget *parent = nullptr);

    PrelabelOptions options() const;
    // The mapping with the table's changes: a class whose label was edited is mapped.
    LabelMapping mapping() const;

private:
    QLineEdit *m_model;
    QDoubleSpinBox *m_conf;
    QDoubleSpinBox *m_iou;
    QComboBox *m_policy;
    QTableWidget *m_table;
    LabelMapping m_mapping;
    QStringList m_shownLabels;
};

// The proposals of the shown image: the threshold slider and Accept All. A tool window that
// stays beside the canvas; it asks nothing itself.
class ProposalPanel : public QDialog
{
    Q_OBJECT

public:
    explicit ProposalPanel(QWidget *parent = nullptr);

    // The lowest threshold the slider offers, and so the confidence the model is asked with.
    static constexpr double kFloor = 0.05;
    double threshold() const;
    void setThreshold(double threshold);
    void setCounts(int shown, int total);

signals:
    void thresholdChanged(double threshold);
    void acceptAllRequested();
    void rejectAllRequested();

private:
    QSlider *m_slider;
    QLabel *m_value;
    QLabel *m_counts;
};
