/*
 * Draws one row per entry and turns a press on a row into a signal carrying its name. New data
 * schedules a layout pass and a repaint; painting and hit testing both take row positions from
 * rowRect, so a click lands on the row drawn there. Row height comes from the widget's font.
 */
#include "stats/barchart.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kMargin = 6;
constexpr int kNameWidth = 120;
constexpr int kCountWidth = 150;

} // namespace

BarChart::BarChart(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click a bar to go to the next image with that label"));
}

void BarChart::setBars(const QList<QPair<QString, int>> &bars, const QStringList &captions)
{
    // Repeating the same data costs neither a layout pass nor a repaint.
    if (bars == m_bars && captions == m_captions)
        return;
    m_bars = bars;
    m_captions = captions;
    updateGeometry();
    update();
}

int BarChart::rowHeight() const
{
    return fontMetrics().height() + 6;
}

QRect BarChart::rowRect(int row) const
{
    return QRect(0, kMargin + row * rowHeight(), width(), rowHeight());
}

QSize BarChart::sizeHint() const
{
    // An empty chart still asks for one row, which leaves room for its message.
    return QSize(420, 2 * kMargin + std::max<int>(1, int(m_bars.size())) * rowHeight());
}

QSize BarChart::minimumSizeHint() const
{
    return QSize(260, 2 * kMargin + rowHeight());
}

void BarChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_bars.isEmpty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No shapes yet"));
        return;
    }
    // Starting at 1 keeps the division below valid when every value is zero.
    int most = 1;
    for (const auto &bar : std::as_const(m_bars))
        most = std::max(most, bar.second);
    const int barSpace = std::max(10, width() - kNameWidth - kCountWidth - 2 * kMargin);
    const QColor barColour = palette().color(QPalette::Highlight);
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRect row = rowRect(i);
        const QRect name(kMargin, row.top(), kNameWidth - kMargin, row.height());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(name, Qt::AlignVCenter | Qt::AlignRight,
            fontMetrics().elidedText(m_bars[i].first, Qt::ElideMiddle, name.width()));
        // The largest value fills barSpace: with 200 pixels and most at 50, a value of 10 gets 40.
        // A zero still gets one pixel.
        const int length = std::max(1, int(double(barSpace) * m_bars[i].second / most));
        const QRect bar(kNameWidth + kMargin, row.top() + 3, length, row.height() - 6);
        p.setPen(Qt::NoPen);
        p.setBrush(barColour);
        p.drawRoundedRect(bar, 2, 2);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(bar.right() + kMargin, row.top(), kCountWidth, row.height()),
            Qt::AlignVCenter | Qt::AlignLeft,
            i < m_captions.size() ? m_captions[i] : QString::number(m_bars[i].second));
    }
}

void BarChart::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_bars.size(); ++i) {
        // The row spans the full width, so a press on the name or caption counts too.
        if (rowRect(i).contains(event->position().toPoint())) {
            emit barClicked(m_bars[i].first);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}
