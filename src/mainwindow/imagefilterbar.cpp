#include "mainwindow/imagefilterbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>

namespace {

// The label chooser's items: "Any label", then "Has <name>" and "Lacks <name>" for each
// label, their data the name and whether it is lacked.
class LabelFilterCombo : public QComboBox
{
public:
    LabelFilterCombo(std::function<QStringList()> labels, QWidget *parent)
        : QComboBox(parent), m_labels(std::move(labels))
    {
        refill();
    }

    void showPopup() override
    {
        refill();
        QComboBox::showPopup();
    }

private:
    void refill()
    {
        const QVariant current = currentData();
        const QSignalBlocker blocker(this);
        clear();
        addItem(QStringLiteral("Any label"));
        for (const QString &name : m_labels()) {
            addItem(QStringLiteral("Has %1").arg(name), QStringList {name, QString()});
            addItem(QStringLiteral("Lacks %1").arg(name), QStringList {name, QStringLiteral("-")});
        }
        const int found = current.isValid() ? findData(current) : 0;
        setCurrentIndex(found < 0 ? 0 : found);
    }

    std::function<QStringList()> m_labels;
};

} // namespace

ImageFilterBar::ImageFilterBar(std::function<QStringList()> labels, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("imageFilterText"));
    m_text->setPlaceholderText(QStringLiteral("Search image names"));
    m_text->setClearButtonEnabled(true);
    m_label = new LabelFilterCombo(std::move(labels), this);
    m_label->setObjectName(QStringLiteral("imageFilterLabel"));
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("imageFilterStatus"));
    m_status->addItem(QStringLiteral("Any status"), -1);
    for (ReviewStatus status : Review::kAll)
        m_status->addItem(Review::displayName(status), int(status));
    m_problems = new QCheckBox(QStringLiteral("Has problems"), this);
    m_problems->setObjectName(QStringLiteral("imageFilterProblems"));
    m_problems->setToolTip(
        QStringLiteral("Only the images the Dataset Statistics window lists problems for"));
    layout->addWidget(m_text, 0, 0, 1, 2);
    layout->addWidget(m_label, 1, 0);
    layout->addWidget(m_status, 1, 1);
    layout->addWidget(m_problems, 2, 0, 1, 2);
    connect(m_text, &QLineEdit::textChanged, this, &ImageFilterBar::changed);
    connect(m_label, &QComboBox::currentIndexChanged, this, &ImageFilterBar::changed);
    connect(m_status, &QComboBox::currentIndexChanged, this, &ImageFilterBar::changed);
    connect(m_problems, &QCheckBox::toggled, this, &ImageFilterBar::changed);
}

ImageFilter::Filter ImageFilterBar::filter() const
{
    ImageFilter::Filter filter;
    filter.text = m_text->text().trimmed();
    const QStringList label = m_label->currentData().toStringList();
    if (label.size() == 2) {
        filter.label = label.at(0);
        filter.lacksLabel = !label.at(1).isEmpty();
    }
    const int status = m_status->currentData().toInt();
    if (status >= 0)
        filter.status = ReviewStatus(status);
    filter.problemsOnly = m_problems->isChecked();
    return filter;
}
