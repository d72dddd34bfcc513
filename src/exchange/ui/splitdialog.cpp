/*
 * Builds the split dialog and keeps its two percentages complementary. Both boxes come from one
 * helper with the range 1 to 99, start at 80 and 20, and are then coupled in both directions. The
 * caller runs the dialog and, once it is accepted, reads the two values; the split itself happens
 * elsewhere.
 */
#include "exchange/ui/splitdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Qt makes push buttons in a dialog auto-default, so Enter in a percentage box could press one.
// Turning this off means the split starts only from a deliberate press of the button.
QPushButton *plainButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Sets other to 100 - value without its own change echoing back.
void couple(QSpinBox *from, QSpinBox *other)
{
    // Passing other as the context ends the connection when that box is destroyed.
    QObject::connect(from, &QSpinBox::valueChanged, other, [other](int value) {
        const QSignalBlocker blocker(other);
        // Stays within 1 to 99 because the source box does: 99 gives 1, and 70 gives 30.
        other->setValue(100 - value);
    });
}

} // namespace

SplitDialog::SplitDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Split Dataset into Train / Test Subsets"));
    setModal(true);
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(24, 20, 24, 20);

    auto *heading = new QLabel(
        QStringLiteral("<b>Split Dataset into Train / Test Subsets</b><br/><span "
                       "style='color:gray;font-size:11px;'>Images are randomly shuffled then "
                       "copied into Train and Test sub-directories.</span>"),
        this);
    heading->setTextFormat(Qt::RichText);
    layout->addWidget(heading);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // The starting values must add up to 100 by themselves, because the coupling reacts only to
    // later changes.
    m_trainSpin = addPercentRow(grid, 0, QStringLiteral("Train %:"), 80);
    m_trainSpin->setObjectName(QStringLiteral("trainSpin"));
    m_testSpin = addPercentRow(grid, 1, QStringLiteral("Test %:"), 20);
    m_testSpin->setObjectName(QStringLiteral("testSpin"));
    layout->addLayout(grid);
    // Both directions are needed, as each call carries changes one way only. Both boxes must exist
    // by now.
    couple(m_trainSpin, m_testSpin);
    couple(m_testSpin, m_trainSpin);

    auto *note = new QLabel(QStringLiteral("Each subset gets its own <code>images/</code> and "
                                           "<code>annotations/</code> folders."),
        this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:gray;font-size:11px;"));
    layout->addWidget(note);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = plainButton(QStringLiteral("Cancel"), this);
    QPushButton *split = plainButton(QStringLiteral("Split Dataset"), this);
    split->setStyleSheet(QStringLiteral("QPushButton{font-weight:bold;}"));
    buttons->addWidget(cancel);
    buttons->addWidget(split);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(split, &QPushButton::clicked, this, &QDialog::accept);
}

// The range leaves neither subset with a zero share. The dialog is the parent of the label and the
// box and deletes them with itself.
QSpinBox *SplitDialog::addPercentRow(QGridLayout *grid, int row, const QString &text, int value)
{
    auto *spin = new QSpinBox(this);
    spin->setRange(1, 99);
    spin->setValue(value);
    spin->setSuffix(QStringLiteral(" %"));
    grid->addWidget(new QLabel(text, this), row, 0);
    grid->addWidget(spin, row, 1);
    return spin;
}

// Can still be read after the dialog has closed, as the box lives as long as the dialog object.
int SplitDialog::trainPercent() const
{
    return m_trainSpin->value();
}

int SplitDialog::testPercent() const
{
    return m_testSpin->value();
}
