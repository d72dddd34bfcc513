/*
 * Asks how many annotated images go into a collage and whether to pick them at random. The
 * constructor builds the widgets, with the count field and the buttons made by helpers that also
 * set the members used later. Export, by click or by Enter in the count field, ends in
 * onExportClicked(), which closes the dialog only for a count within range and otherwise corrects
 * the field. After acceptance the caller reads imageCount() and randomize(), which take their
 * values straight from the widgets.
 */
#include "exchange/ui/collagedialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kGrayNote = QStringLiteral("color: gray; font-size: 11px;");

QLabel *noteLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(kGrayNote);
    return label;
}

QString randomText(bool checked)
{
    return checked ? QStringLiteral("On  (randomly pick images)")
                   : QStringLiteral("Off  (top to bottom)");
}

} // namespace

// A maxCount below 1 is replaced by 1000, so the range from 1 to m_maximum is never empty.
// m_maximum is set before the body runs because buildCountRow() uses it.
CollageDialog::CollageDialog(int maxCount, QWidget *parent)
    : QDialog(parent), m_maximum(maxCount < 1 ? 1000 : maxCount)
{
    setWindowTitle(QStringLiteral("Export Collage"));
    setModal(true);
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);

    auto *heading = new QLabel(QStringLiteral("<b>Export Collage</b>"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 14px;"));
    layout->addWidget(heading);
    layout->addWidget(noteLabel(
        QStringLiteral("Vellumark will zoom in on annotated areas of selected images, capture "
                       "each region, and combine them into a single PNG collage."),
        this));
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->addWidget(new QLabel(QStringLiteral("Number of images in collage:"), this), 0, 0);
    // Creates m_countEdit, so it has to run before the event filter is installed at the end of the
    // constructor.
    grid->addWidget(buildCountRow(), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Randomize selection:"), this), 1, 0);
    // The text for the checked state is given directly, because setChecked() below runs before the
    // toggled signal is connected and would not update it.
    m_randomCheck = new QCheckBox(randomText(true), this);
    m_randomCheck->setObjectName(QStringLiteral("randomCheck"));
    m_randomCheck->setChecked(true);
    connect(m_randomCheck, &QCheckBox::toggled, m_randomCheck,
        [this](bool checked) { m_randomCheck->setText(randomText(checked)); });
    grid->addWidget(m_randomCheck, 1, 1);
    layout->addLayout(grid);

    layout->addWidget(noteLabel(
        QStringLiteral("Each annotated image is cropped to its annotation area with padding,\n"
                       "bounding boxes are drawn on the crop, and all crops are arranged in a "
                       "grid."),
        this));
    layout->addStretch();
    layout->addLayout(buildButtonRow());
    // QLineEdit reports Return only for text its validator accepts, but "0" or a count above
    // the maximum must reach Export too, which corrects the field.
    m_countEdit->installEventFilter(this);
}

QWidget *CollageDialog::buildCountRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_countEdit = new QLineEdit(row);
    m_countEdit->setObjectName(QStringLiteral("countEdit"));
    m_countEdit->setFixedWidth(80);
    m_countEdit->setAlignment(Qt::AlignCenter);
    // The validator keeps letters out but lets unfinished input such as an empty field stand, so
    // onExportClicked() and imageCount() check the number again.
    m_countEdit->setValidator(new QIntValidator(1, m_maximum, m_countEdit));
    // Starts at 9 or at the maximum if that is smaller: with 4 annotated images the field shows 4.
    m_countEdit->setText(QString::number(std::min(9, m_maximum)));
    m_countEdit->setPlaceholderText(QStringLiteral("1–%1").arg(m_maximum));
    layout->addWidget(m_countEdit);
    layout->addWidget(new QLabel(QStringLiteral("(max %1 annotated)").arg(m_maximum), row));
    layout->addStretch();
    return row;
}

// The layout has no parent until the constructor adds it to the main layout, which then owns it.
// The buttons belong to the dialog.
QLayout *CollageDialog::buildButtonRow()
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_exportButton = new QPushButton(QStringLiteral("Export"), this);
    m_exportButton->setStyleSheet(QStringLiteral("QPushButton { font-weight: bold; }"));
    for (QPushButton *button : {cancel, m_exportButton}) {
        // Buttons in a QDialog are auto-default, so Enter could press one by itself. With that
        // off, Enter in the count field acts through eventFilter() alone.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_exportButton, &QPushButton::clicked, this, &CollageDialog::onExportClicked);
    return buttons;
}

void CollageDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // With the number focused and selected, typing replaces it at once.
    m_countEdit->setFocus();
    m_countEdit->selectAll();
}

bool CollageDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_countEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Goes through the button so that keyboard and mouse share one path. Returning true
            // consumes the key, so neither the field nor the dialog handles it a second time.
            m_exportButton->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CollageDialog::onExportClicked()
{
    bool isNumber = false;
    const int value = m_countEdit->text().toInt(&isNumber);
    // Empty text, or a number too large for an int, becomes 0 and is then corrected to 1 like any
    // count below the range.
    const int count = isNumber ? value : 0;
    if (count < 1) {
        // The dialog stays open with the corrected number, so the user sees it and has to confirm
        // again. With a maximum of 50, "0" becomes 1 and "80" becomes 50.
        m_countEdit->setText(QStringLiteral("1"));
        return;
    }
    if (count > m_maximum) {
        m_countEdit->setText(QString::number(m_maximum));
        return;
    }
    accept();
}

int CollageDialog::imageCount() const
{
    bool isNumber = false;
    const int value = m_countEdit->text().toInt(&isNumber);
    // After acceptance the clamp changes nothing, as onExportClicked() let only valid counts
    // through. Read at another time, an empty field gives 1 and a number outside the range gives
    // the nearest limit.
    return isNumber ? std::clamp(value, 1, m_maximum) : 1;
}

bool CollageDialog::randomize() const
{
    return m_randomCheck->isChecked();
}
