/*
 * Lays out the statistics window and refills it from each set of statistics it is handed. The
 * summary, progress, bars and kinds are set on every call, while the problem list is rebuilt only
 * when its length changes. Clicks on bars and selections in the list leave as signals, so the
 * window itself never touches the dataset.
 */
#include "stats/datasetstatswindow.h"

#include "model/shapekinds.h"
#include "stats/barchart.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace DatasetStats;

namespace {

// The order must match the header labels and the texts given to each list item.
enum ProblemColumn { TypeColumn, ImageColumn, ShapeColumn, DetailColumn };
constexpr int kShapeRole = Qt::UserRole;

} // namespace

DatasetStatsWindow::DatasetStatsWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dataset Statistics"));
    setModal(false);
    resize(720, 640);
    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress = new QLabel(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_progress);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    auto *top = new QWidget(splitter);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(new QLabel(QStringLiteral("Shapes per label:"), top));
    // Made without a parent because the scroll area takes ownership in setWidget.
    m_chart = new BarChart;
    auto *scroll = new QScrollArea(top);
    scroll->setWidget(m_chart);
    scroll->setWidgetResizable(true);
    topLayout->addWidget(scroll, 1);
    m_kinds = new QLabel(top);
    m_kinds->setWordWrap(true);
    topLayout->addWidget(m_kinds);
    splitter->addWidget(top);

    auto *bottom = new QWidget(splitter);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(new QLabel(QStringLiteral("Problems:"), bottom));
    m_problems = new QTreeWidget(bottom);
    m_problems->setRootIsDecorated(false);
    m_problems->setUniformRowHeights(true);
    m_problems->setHeaderLabels({QStringLiteral("Problem"), QStringLiteral("Image"),
        QStringLiteral("Shape"), QStringLiteral("Detail")});
    m_problems->header()->setStretchLastSection(true);
    bottomLayout->addWidget(m_problems);
    splitter->addWidget(bottom);
    layout->addWidget(splitter, 1);

    connect(m_chart, &BarChart::barClicked, this, &DatasetStatsWindow::labelClicked);
    // Following the current item rather than clicks lets keyboard moves choose a problem too. The
    // item is null when the list loses its current row.
    connect(m_problems, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            emit problemChosen(
                item->text(ImageColumn), item->data(ShapeColumn, kShapeRole).toInt());
    });
}

QString DatasetStatsWindow::summaryText() const
{
    return m_summary->text();
}

void DatasetStatsWindow::showStatistics(const DatasetStatistics &stats, int done, int total)
{
    m_summary->setText(QStringLiteral("Images: %1   Annotated images: %2   Shapes: %3")
                           .arg(stats.images())
                           .arg(stats.annotated())
                           .arg(stats.shapes()));
    m_progress->setText(done < total
            ? QStringLiteral("Reading the dataset: %1 / %2 images...").arg(done).arg(total)
            : QStringLiteral("All %1 images read.").arg(total));

    QList<QPair<QString, int>> bars;
    QStringList captions;
    // Bars and captions are appended together, since the chart pairs them by index; a label with
    // 12 shapes in 5 images reads "12 in 5 image(s)".
    for (auto it = stats.labels().cbegin(); it != stats.labels().cend(); ++it) {
        bars.append({it.key(), it->shapes});
        captions.append(QStringLiteral("%1 in %2 image(s)").arg(it->shapes).arg(it->images));
    }
    m_chart->setBars(bars, captions);

    QStringList kinds;
    for (const ShapeKind &kind : ShapeKinds::all()) {
        // Kinds without a shape are left out, so a dataset with none at all shows "none" below.
        if (stats.kindCount(kind.type) > 0)
            kinds.append(
                QStringLiteral("%1 %2").arg(stats.kindCount(kind.type)).arg(kindName(kind.type)));
    }
    m_kinds->setText(
        QStringLiteral("Kinds: %1\nBox sizes by area: %2 small (under 32²), %3 medium (under "
                       "96²), %4 large")
            .arg(kinds.isEmpty() ? QStringLiteral("none") : kinds.join(QStringLiteral(", ")))
            .arg(stats.sizeCount(SizeClass::Small))
            .arg(stats.sizeCount(SizeClass::Medium))
            .arg(stats.sizeCount(SizeClass::Large)));

    // Problems only grow while the dataset is read, and keypoints outside come last once a
    // box is seen; the list is rebuilt only when its count changed, so a chosen row stays.
    const QList<Problem> problems = stats.problems();
    // The stored count starts at -1, which no list size equals, so the first call always gets past
    // this check.
    if (problems.size() == m_shownProblems)
        return;
    m_shownProblems = int(problems.size());
    // Clearing a list with a chosen row changes its current item; with signals blocked, a rebuild
    // cannot pass for the user choosing a problem and move the main window to another image.
    const QSignalBlocker blocker(m_problems);
    m_problems->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(problems.size());
    for (const Problem &problem : problems) {
        // A problem that belongs to no single shape has a negative number and shows a blank cell.
        auto *item = new QTreeWidgetItem({problemTypeName(problem.type), problem.image,
            problem.shape < 0 ? QString() : QString::number(problem.shape), problem.detail});
        // The number is kept as data because the blank text would convert to 0, a valid shape
        // number, and lose the -1.
        item->setData(ShapeColumn, kShapeRole, problem.shape);
        item->setToolTip(DetailColumn, problem.detail);
        items.append(item);
    }
    m_problems->addTopLevelItems(items);
    // Widths are measured from the contents, so this has to follow the filling of the list.
    m_problems->resizeColumnToContents(TypeColumn);
    m_problems->resizeColumnToContents(ImageColumn);
}
