/*
 * Steps through a label's template names with one shared position, which counts for the templated
 * label last taken or skipped. Reading a name or the hint changes nothing; asking about any other
 * label answers from its first name.
 */
#include "canvas/tools/keypointsequence.h"

void KeypointSequence::setTemplates(const QMap<QString, QStringList> &templates)
{
    // Templates changed for other labels leave the count where it is.
    if (templates.value(m_label) != m_templates.value(m_label))
        m_position = 0;
    m_templates = templates;
}

QString KeypointSequence::next(const QString &label) const
{
    const QStringList names = templateOf(label);
    if (names.isEmpty())
        return label;
    const int position = label == m_label ? m_position : 0;
    return names.at(position % int(names.size()));
}

void KeypointSequence::follow(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    m_position = 0;
}

QString KeypointSequence::take(const QString &label)
{
    const QString name = next(label);
    skip(label);
    return name;
}

bool KeypointSequence::skip(const QString &label)
{
    const int count = int(templateOf(label).size());
    if (count == 0)
        return false;
    follow(label);
    // Three names give positions 0, 1, 2 and then 0 again.
    m_position = (m_position + 1) % count;
    return true;
}

QString KeypointSequence::hint(const QString &label) const
{
    const QStringList names = templateOf(label);
    if (names.isEmpty())
        return {};
    const int position = label == m_label ? m_position : 0;
    return QStringLiteral("%1 keypoint %2 (%3/%4)  |  N skips")
        .arg(label, next(label), QString::number(position + 1), QString::number(names.size()));
}
