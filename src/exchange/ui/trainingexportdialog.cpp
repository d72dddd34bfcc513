/*
 * Lets the user choose the task, validation share, seed and folder handling of a training export,
 * and previews the outcome. The widgets hold the state: options() reads them afresh, and both the
 * preview and the caller go through it, so the split that is previewed is the one that is handed
 * on. Changes to task, share or seed refresh the preview.
 */
#include "exchange/ui/trainingexportdialog.h"

#include "exchange/datasetsplit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using ExportImport::UltralyticsTask;

// The random seed is drawn once per dialog, not per preview; otherwise the split would change with
// every edit while the seed field is empty.
TrainingExportDialog::TrainingExportDialog(
    const QList<ImageAnnotations> &records, const QList<LabelDef> &labels, QWidget *parent)
    : QDialog(parent), m_records(records), m_labels(labels), m_seed(ExportImport::randomSeed())
{
    setWindowTitle(QStringLiteral("Export Training Dataset"));
    setMinimumWidth(440);
    m_task = new QComboBox(this);
    // Each entry carries its enum value as data, so options() does not depend on the order of the
    // rows.
    m_task->addItem(QStringLiteral("Detect (boxes)"), int(UltralyticsTask::Detect));
    m_task->addItem(QStringLiteral("Segment (polygons)"), int(UltralyticsTask::Segment));
    m_task->addItem(QStringLiteral("OBB (rotated boxes)"), int(UltralyticsTask::Obb));
    m_task->addItem(QStringLiteral("Pose (boxes with keypoints)"), int(UltralyticsTask::Pose));
    m_valPercent = new QSpinBox(this);
    m_valPercent->setRange(0, 100);
    m_valPercent->setValue(20);
    m_valPercent->setSuffix(QStringLiteral(" %"));
    m_seedEdit = new QLineEdit(this);
    // Shows the seed that applies while the field is left empty, so it can be noted and typed in
    // again.
    m_seedEdit->setPlaceholderText(QString::number(m_seed));
    m_seedEdit->setToolTip(
        QStringLiteral("The seed of the shuffle; the same seed repeats a split."));
    m_copy = new QCheckBox(QStringLiteral("Copy images instead of linking them"), this);
    m_replace = new QCheckBox(QStringLiteral("Replace the folder if it is not empty"), this);
    m_preview = new QLabel(this);
    m_preview->setWordWrap(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Task:"), m_task);
    form->addRow(QStringLiteral("Validation share:"), m_valPercent);
    form->addRow(QStringLiteral("Seed:"), m_seedEdit);
    form->addRow(m_copy);
    form->addRow(m_replace);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Accepting does not export yet; the output folder is asked for after this dialog closes.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Choose Folder..."));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_preview);
    layout->addWidget(buttons);

    // Connected after the starting values are set, so updatePreview does not run on a half-built
    // dialog. The copy and replace boxes are left out, as the preview does not use them.
    connect(m_task, &QComboBox::currentIndexChanged, this, &TrainingExportDialog::updatePreview);
    connect(m_valPercent, &QSpinBox::valueChanged, this, &TrainingExportDialog::updatePreview);
    connect(m_seedEdit, &QLineEdit::textChanged, this, &TrainingExportDialog::updatePreview);
    updatePreview();
}

ExportImport::TrainingOptions TrainingExportDialog::options() const
{
    ExportImport::TrainingOptions options;
    options.task = UltralyticsTask(m_task->currentData().toInt());
    options.valPercent = m_valPercent->value();
    bool ok = false;
    const quint32 typed = m_seedEdit->text().trimmed().toUInt(&ok);
    // Text that is no unsigned 32-bit number falls back to the drawn seed. " 42 " gives 42, while
    // an empty field, "abc" or 4294967296 gives m_seed.
    options.seed = ok ? typed : m_seed;
    options.copy = m_copy->isChecked();
    options.replace = m_replace->isChecked();
    return options;
}

QString TrainingExportDialog::previewText() const
{
    return m_preview->text();
}

void TrainingExportDialog::updatePreview()
{
    const ExportImport::TrainingOptions chosen = options();
    // The seed is optional in the options, but options() fills it in on both paths, so it can be
    // dereferenced here.
    const ExportImport::TrainingPreview preview = ExportImport::previewTraining(
        m_records, m_labels, chosen.task, chosen.valPercent, *chosen.seed);
    QString text = QStringLiteral("%1 image(s): %2 train, %3 val (seed %4); %5 label row(s).")
                       .arg(m_records.size())
                       .arg(preview.train)
                       .arg(preview.val)
                       .arg(*chosen.seed)
                       .arg(preview.rows);
    // leftOut maps a description to its count, and the count is printed first. One line is added
    // per entry, none when nothing is left out.
    for (auto it = preview.leftOut.cbegin(); it != preview.leftOut.cend(); ++it)
        text += QStringLiteral("\nLeft out: %1 %2").arg(it.value()).arg(it.key());
    m_preview->setText(text);
}
