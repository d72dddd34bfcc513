/*
 * Builds the settings form and the small threshold panel used when a model proposes shapes. The
 * settings dialog works on copies: the constructor fills the widgets and the mapping table, and
 * nothing leaves it until the caller reads options() and mapping(). The panel keeps its threshold
 * in the slider alone, as a whole number of hundredths, and reports moves and button clicks as
 * signals for its owner to act on. Both share kFloor as their lowest confidence.
 */
#include "video/prelabeldialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The spin box clamps the value to minimum..1 and rounds it to two decimals, so what is read back
// can differ from what was passed: with a minimum of 0.05, 0.01 becomes 0.05 and 0.333 becomes
// 0.33.
QDoubleSpinBox *fractionBox(double value, double minimum, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(minimum, 1.0);
    box->setSingleStep(0.05);
    box->setDecimals(2);
    box->setValue(value);
    return box;
}

// QSlider holds only integers, so a threshold is stored times this number: 0.25 is position 25.
const int kSliderSteps = 100;

} // namespace

// Each class gets the row of its index in classes. The label first shown in a row is remembered at
// the same index in m_shownLabels, which is how mapping() later tells an edited row from an
// untouched one.
PrelabelDialog::PrelabelDialog(const PrelabelOptions &options, const QStringList &classes,
    const LabelMapping &mapping, const QList<LabelDef> &labels, QWidget *parent)
    : QDialog(parent), m_mapping(mapping)
{
    setWindowTitle(QStringLiteral("Pre-label Settings"));
    setObjectName(QStringLiteral("prelabelDialog"));
    auto *form = new QFormLayout;
    m_model = new QLineEdit(options.modelPath, this);
    m_model->setObjectName(QStringLiteral("modelEdit"));
    m_model->setPlaceholderText(QStringLiteral("A YOLO model file (.pt, .onnx, ...)"));
    auto *browse = new QPushButton(QStringLiteral("Browse..."), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path
            = QFileDialog::getOpenFileName(this, QStringLiteral("Model File"), m_model->text(),
                QStringLiteral("Models (*.pt *.onnx *.engine *.torchscript);;All (*)"));
        // A cancelled file dialog returns an empty path; the path already in the field then stays.
        if (!path.isEmpty())
            m_model->setText(path);
    });
    auto *modelRow = new QHBoxLayout;
    modelRow->addWidget(m_model, 1);
    modelRow->addWidget(browse);
    form->addRow(QStringLiteral("Model file:"), modelRow);
    // The lower limit is the panel slider's, so a confidence chosen here is one the slider can
    // show too.
    m_conf = fractionBox(options.conf, ProposalPanel::kFloor, this);
    m_conf->setObjectName(QStringLiteral("confBox"));
    form->addRow(QStringLiteral("Confidence threshold:"), m_conf);
    m_iou = fractionBox(options.iou, 0.05, this);
    form->addRow(QStringLiteral("Overlap (IoU) threshold:"), m_iou);
    m_policy = new QComboBox(this);
    m_policy->setObjectName(QStringLiteral("policyBox"));
    // Each entry carries its policy as item data, and both the preselection and options() go by
    // that data, so entries can be reordered or reworded freely.
    m_policy->addItem(
        QStringLiteral("Skip images that already have shapes"), int(AutolabelPolicy::SkipLabelled));
    m_policy->addItem(QStringLiteral("Add proposals not covering a shape of the same label"),
        int(AutolabelPolicy::Add));
    m_policy->addItem(QStringLiteral("Replace the shapes of images with proposals"),
        int(AutolabelPolicy::Replace));
    m_policy->setCurrentIndex(m_policy->findData(int(options.policy)));
    form->addRow(QStringLiteral("Pre-label Dataset:"), m_policy);

    m_table = new QTableWidget(int(classes.size()), 2, this);
    m_table->setObjectName(QStringLiteral("mappingTable"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Model class"), QStringLiteral("Dataset label (empty: ignore)")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    for (int row = 0; row < classes.size(); ++row) {
        auto *name = new QTableWidgetItem(classes[row]);
        // mapping() reads the class name back from this cell as the key, so it must not be
        // editable.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, 0, name);
        // The row shows the label the class resolves to now, whether that comes from an explicit
        // mapping or not. Rows must keep this order, since m_shownLabels is matched to them by
        // position; sorting the table would break the comparison.
        const QString label = mapping.labelFor(classes[row], labels);
        m_table->setItem(row, 1, new QTableWidgetItem(label));
        m_shownLabels << label;
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(classes.isEmpty()
            ? QStringLiteral("Each model class becomes the label of its name. Pre-label an "
                             "image to map its classes to other labels.")
            : QStringLiteral("A class becomes the label of its name unless mapped here; a new "
                             "name adds that label."),
        this));
    layout->addWidget(m_table);
    layout->addWidget(buttons);
}

// Reads the widgets at the time of the call, so it also works after exec() has returned, as long
// as the dialog exists. Spaces around the path are dropped.
PrelabelOptions PrelabelDialog::options() const
{
    PrelabelOptions options;
    options.modelPath = m_model->text().trimmed();
    options.conf = m_conf->value();
    options.iou = m_iou->value();
    options.policy = AutolabelPolicy(m_policy->currentData().toInt());
    return options;
}

// Starts from the mapping passed in, so entries for classes without a row survive. Only rows whose
// label changed are written: "car" left at "car" adds no entry, "car" changed to "vehicle" maps
// it, and a cleared cell maps it to the empty label.
LabelMapping PrelabelDialog::mapping() const
{
    LabelMapping mapping = m_mapping;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString label = m_table->item(row, 1)->text().trimmed();
        if (label != m_shownLabels.value(row))
            mapping.map(m_table->item(row, 0)->text(), label);
    }
    return mapping;
}

ProposalPanel::ProposalPanel(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Proposals"));
    setObjectName(QStringLiteral("proposalPanel"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("thresholdSlider"));
    // The range runs from 5 to 100, that is 0.05 to 1.00. Setting it moves the slider from 0 to 5,
    // which goes unreported because valueChanged is connected further down.
    m_slider->setRange(int(kFloor * kSliderSteps), kSliderSteps);
    m_value = new QLabel(this);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("proposalCounts"));
    auto *acceptAll = new QPushButton(QStringLiteral("Accept All"), this);
    acceptAll->setObjectName(QStringLiteral("acceptAllButton"));
    auto *rejectAll = new QPushButton(QStringLiteral("Reject All"), this);
    rejectAll->setObjectName(QStringLiteral("rejectAllButton"));
    // The canvas keeps the keys: Enter and Delete act on the selected proposal there.
    for (QPushButton *button : {acceptAll, rejectAll}) {
        // In a QDialog, Enter would otherwise press an auto-default button.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(acceptAll, &QPushButton::clicked, this, &ProposalPanel::acceptAllRequested);
    connect(rejectAll, &QPushButton::clicked, this, &ProposalPanel::rejectAllRequested);
    // Runs for drags and for setThreshold() alike, so a threshold set from code is announced too
    // whenever it moves the slider.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        m_value->setText(QString::number(double(value) / kSliderSteps, 'f', 2));
        emit thresholdChanged(double(value) / kSliderSteps);
    });
    auto *sliderRow = new QHBoxLayout;
    sliderRow->addWidget(new QLabel(QStringLiteral("Threshold:"), this));
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(m_value);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_counts, 1);
    buttonRow->addWidget(acceptAll);
    buttonRow->addWidget(rejectAll);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(sliderRow);
    layout->addLayout(buttonRow);
    layout->addWidget(new QLabel(
        QStringLiteral("Click a proposal, then Enter to accept it or Delete to reject it."), this));
}

double ProposalPanel::threshold() const
{
    return double(m_slider->value()) / kSliderSteps;
}

// Rounds because 0.29 * 100 is slightly below 29 in floating point and would be cut to 28. The
// slider clamps values outside its range, so 0.01 ends up as 0.05.
void ProposalPanel::setThreshold(double threshold)
{
    m_slider->setValue(qRound(threshold * kSliderSteps));
    // Needed when the slider already stands at this position: no valueChanged comes then, and on a
    // new panel the label would stay blank. It shows the slider's value, not the argument, which
    // may have been clamped.
    m_value->setText(QString::number(this->threshold(), 'f', 2));
}

void ProposalPanel::setCounts(int shown, int total)
{
    m_counts->setText(QStringLiteral("%1 of %2 proposals").arg(shown).arg(total));
}
