#include "model/labeltextcache.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// Far more than the label names and weights of a dataset; a bound keeps memory flat if
// labels are renamed many times in one run.
constexpr int kMaxTexts = 1024;

} // namespace

const LabelTextCache::Text &LabelTextCache::text(const QPainter &painter, const QString &label)
{
    const QPair<QString, QFont> key(label, painter.font());
    auto it = m_texts.find(key);
    if (it != m_texts.end())
        return *it;
    if (m_texts.size() >= kMaxTexts)
        m_texts.clear();
    const QFontMetrics metrics = painter.fontMetrics();
    Text entry;
    entry.text = QStaticText(label);
    entry.text.setTextFormat(Qt::PlainText);
    entry.text.prepare(QTransform(), painter.font());
    entry.advance = metrics.horizontalAdvance(label);
    entry.ascent = metrics.ascent();
    entry.height = metrics.height();
    return *m_texts.insert(key, entry);
}
