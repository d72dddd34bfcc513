/*
 * Judges the text of one label file against the rules of its task and words the first broken rule
 * as a message. labelRuleBreak walks the lines, lets columnRuleBreak settle the column count, then
 * tests numbers, class, ranges and repeats, returning at the first failure. In both, an empty
 * string means that nothing is broken. The column count has to come first, because the later tests
 * read fields by position.
 */
#include "exchange/ultralyticscheck.h"

#include <QList>
#include <QSet>

#include <cmath>

namespace ExportImport {

QString ultralyticsTaskName(UltralyticsTask task)
{
    switch (task) {
    case UltralyticsTask::Detect:
        return QStringLiteral("detect");
    case UltralyticsTask::Segment:
        return QStringLiteral("segment");
    case UltralyticsTask::Obb:
        return QStringLiteral("obb");
    case UltralyticsTask::Pose:
        return QStringLiteral("pose");
    }
    return {};
}

bool ultralyticsTaskFromName(const QString &name, UltralyticsTask *task)
{
    // Spellings come from ultralyticsTaskName, so the two directions cannot disagree, but a new
    // task must join this list too. The match is case-sensitive, and *task stays untouched on
    // false.
    for (const UltralyticsTask t : {UltralyticsTask::Detect, UltralyticsTask::Segment,
             UltralyticsTask::Obb, UltralyticsTask::Pose}) {
        if (ultralyticsTaskName(t) == name) {
            *task = t;
            return true;
        }
    }
    return false;
}

namespace {

// The column count a row of the task must have, or an empty text when count is one.
QString columnRuleBreak(int count, const LabelRules &rules)
{
    const QString name = ultralyticsTaskName(rules.task);
    switch (rules.task) {
    case UltralyticsTask::Detect:
    case UltralyticsTask::Obb: {
        const int wanted = rules.task == UltralyticsTask::Detect ? 5 : 9;
        if (count != wanted)
            return QStringLiteral("%1 columns, a %2 row has %3").arg(count).arg(name).arg(wanted);
        return {};
    }
    case UltralyticsTask::Segment:
        if (count < 7)
            return QStringLiteral("%1 columns, a polygon needs at least 3 points").arg(count);
        // The class takes one column and each point two, so 8 columns are a class, three points
        // and a lone x.
        if (count % 2 == 0)
            return QStringLiteral("%1 columns, a point lacks its y").arg(count);
        return {};
    case UltralyticsTask::Pose: {
        const int wanted = 5 + 3 * rules.keypointCount;
        if (count != wanted)
            return QStringLiteral("%1 columns, a pose row with %2 keypoints has %3")
                .arg(count)
                .arg(rules.keypointCount)
                .arg(wanted);
        return {};
    }
    }
    return {};
}

} // namespace

QString labelRuleBreak(const QByteArray &text, const LabelRules &rules)
{
    QSet<QByteArray> seen;
    // Text ending in a newline yields one empty last piece, and empty text yields just that piece,
    // so both pass.
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // Collapsing blanks, a trailing \r included, keeps split(' ') from giving empty fields and
        // makes rows that differ only in spacing equal in seen.
        const QByteArray row = lines[n].simplified();
        const QString at = QStringLiteral("line %1: ").arg(n + 1);
        if (row.isEmpty()) {
            // Only the end of the last line may leave an empty piece.
            if (n + 1 < lines.size())
                return at + QStringLiteral("an empty row");
            continue;
        }
        const QList<QByteArray> fields = row.split(' ');
        const QString columns = columnRuleBreak(int(fields.size()), rules);
        if (!columns.isEmpty())
            return at + columns;
        QList<double> values;
        for (const QByteArray &field : fields) {
            bool ok = false;
            const double v = field.toDouble(&ok);
            if (!ok || !std::isfinite(v))
                return at + QStringLiteral("\"%1\" is not a number").arg(QString::fromUtf8(field));
            values.append(v);
        }
        // With 3 classes, "2" and "2.0" pass while "1.5" and "3" do not.
        if (values[0] != std::floor(values[0]) || values[0] < 0 || values[0] >= rules.classCount)
            return at
                + QStringLiteral("class %1 is not one of the %2 names")
                      .arg(QString::fromUtf8(fields[0]))
                      .arg(rules.classCount);
        for (int i = 1; i < values.size(); ++i) {
            // After the class and box in columns 0 to 4 come x, y, visibility triples, so
            // visibilities stand at 7, 10, 13: (7 - 5) % 3 is 2.
            const bool visibility
                = rules.task == UltralyticsTask::Pose && i >= 5 && (i - 5) % 3 == 2;
            if (visibility) {
                if (values[i] != 0 && values[i] != 1 && values[i] != 2)
                    return at
                        + QStringLiteral("visibility %1 is not 0, 1 or 2")
                              .arg(QString::fromUtf8(fields[i]));
            } else if (values[i] < 0 || values[i] > 1) {
                return at
                    + QStringLiteral("%1 lies outside 0..1").arg(QString::fromUtf8(fields[i]));
            }
        }
        if (seen.contains(row))
            return at + QStringLiteral("the same row twice");
        seen.insert(row);
    }
    return {};
}

} // namespace ExportImport
