#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The names successive keypoint clicks take when the current label has a keypoint template:
// each click the next name in the template's order, a skip passes one name over, and after
// the last name the order starts again for the next object. Without a template a click takes
// the current label itself. Holds no widget.
class KeypointSequence
{
public:
    // Label name -> its template. Names not in the map have none.
    void setTemplates(const QMap<QString, QStringList> &templates);
    // Starts the order from its first name (a new image).
    void restart() { m_position = 0; }

    // The name the next click takes while label is current.
    QString next(const QString &label) const;
    // next(), then moves on to the name after it.
    QString take(const QString &label);
    // Moves on without placing; false when label has no template.
    bool skip(const QString &label);
    // Which point comes next, for the hint line; empty when label has no template.
    QString hint(const QString &label) const;

private:
    QStringList templateOf(const QString &label) const { return m_templates.value(label); }
    void follow(const QString &label);

    QMap<QString, QStringList> m_templates;
    // The label the position counts for; another label starts its order afresh.
    QString m_label;
    int m_position = 0;
};
