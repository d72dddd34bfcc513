#pragma once

#include <QFont>
#include <QHash>
#include <QPair>
#include <QStaticText>
#include <QString>

class QPainter;

// Label texts laid out once per text and font. The canvas repaints on every mouse move;
// shaping every label again on each repaint would cost more than drawing the shapes.
class LabelTextCache
{
public:
    struct Text
    {
        QStaticText text;
        int advance = 0;
        int ascent = 0;
        int height = 0;
    };

    // label laid out in the painter's current font; valid until the next call.
    const Text &text(const QPainter &painter, const QString &label);

private:
    QHash<QPair<QString, QFont>, Text> m_texts;
};
