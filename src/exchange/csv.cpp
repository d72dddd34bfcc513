/*
 * Writes boxes out as comma-separated rows and reads such rows back as boxes. On export, worker
 * threads each turn one image into a block of text with its own counts; the calling thread then
 * joins the blocks in list order, adds up the counts and writes the file. On import, the text is
 * split into records, each record is matched to an image by bare file name, and the accepted boxes
 * are handed over together in one call at the end. In both directions the right and bottom edges
 * are the last pixels inside the box.
 */
#include "exchange/csv.h"

#include "exchange/exchangecommon.h"
#include "model/parallel.h"
#include "model/atomicfile.h"
#include "model/decimaltext.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace ExportImport {

namespace {

// Quotes a field only when a separator, quote or line break would otherwise be misread: big, "red"
// becomes "big, ""red""", and a plain name is written unchanged.
QByteArray csvField(const QString &text)
{
    const bool quoted = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quoted)
        return text.toUtf8();
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + inner.toUtf8() + '"';
}

// Adds to the two counters without resetting them, so they must start at zero. A shape without a
// rectangle is skipped uncounted here; exportCsv gets that number from shapesWithoutBox.
QByteArray csvRows(const ImageAnnotations &record, int *rowCount, int *degenerate)
{
    const QSize size = effectiveImageSize(record);
    const QByteArray prefix = csvField(QFileInfo(record.imagePath).fileName()) + ','
        + QByteArray::number(size.width()) + ',' + QByteArray::number(size.height()) + ',';
    QByteArray rows;
    for (const BoxAnnotation &shape : record.boxes) {
        const std::optional<QRect> extent = exportRect(shape);
        if (!extent)
            continue;
        const QRect r = clampToImage(*extent, size);
        if (r.width() <= 0 || r.height() <= 0) {
            ++*degenerate;
            continue;
        }
        // QRect::right() is left + width - 1, which is the inclusive edge the format wants: left
        // 10 and width 5 give xmax 14.
        rows += prefix + csvField(shape.label) + ',' + QByteArray::number(r.left()) + ','
            + QByteArray::number(r.top()) + ',' + QByteArray::number(r.right()) + ','
            + QByteArray::number(r.bottom()) + '\n';
        ++*rowCount;
    }
    return rows;
}

// Appends one field to record, reading from text at pos; pos ends on the separator or
// record end after it. A field starting with a quote is read as RFC 4180 quotes it; the
// text between a closing quote and the next comma is kept as written.
void readField(const QString &text, qsizetype &pos, QStringList &record)
{
    const qsizetype n = text.size();
    QString field;
    if (pos < n && text[pos] == QLatin1Char('"')) {
        ++pos;
        // A quote that is never closed runs to the end of the text, taking commas and line breaks
        // into the field.
        while (pos < n) {
            if (text[pos] == QLatin1Char('"')) {
                if (pos + 1 < n && text[pos + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            field += text[pos++];
        }
    }
    // For an unquoted field this is its whole text; after a closing quote it is only the
    // remainder, so "ab"c gives abc.
    const qsizetype start = pos;
    while (pos < n && text[pos] != QLatin1Char(',') && text[pos] != QLatin1Char('\n')
        && text[pos] != QLatin1Char('\r'))
        ++pos;
    record.append(
        field.isEmpty() ? text.mid(start, pos - start) : field + text.mid(start, pos - start));
}

// A coordinate rounded to the nearest pixel, or nullopt when the field is no number.
std::optional<int> coordinateField(const QString &text)
{
    bool ok = false;
    const double value = DecimalText::toDouble(text.trimmed(), &ok);
    // Infinity and NaN have no nearest pixel, so they count as no number too.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Held within +-1e9 like every imported coordinate, so that widths cannot overflow.
    return roundToInt(value);
}

// When two images share a file name the later one wins, since insert() replaces the value: with
// a.jpg at 0 and 3, its rows go to image 3.
QMap<QString, int> fileNameIndex(const QList<ImageAnnotations> &images)
{
    QMap<QString, int> index;
    for (int i = 0; i < images.size(); ++i)
        index.insert(QFileInfo(images[i].imagePath).fileName(), i);
    return index;
}

} // namespace

QList<QStringList> parseCsvRecords(const QString &text)
{
    QList<QStringList> records;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        QStringList record;
        // Leading white space of a line is not part of its first field.
        while (pos < n && (text[pos] == QLatin1Char(' ') || text[pos] == QLatin1Char('\t')))
            ++pos;
        readField(text, pos, record);
        while (pos < n && text[pos] == QLatin1Char(',')) {
            ++pos;
            readField(text, pos, record);
        }
        // Testing CR and then LF ends one record for CR, LF or CRLF alike. A blank line gives a
        // record of one empty field, while a line break at the very end of the text adds no
        // record.
        if (pos < n && text[pos] == QLatin1Char('\r'))
            ++pos;
        if (pos < n && text[pos] == QLatin1Char('\n'))
            ++pos;
        records.append(record);
    }
    return records;
}

Result exportCsv(const QList<ImageAnnotations> &images, const QString &path)
{
    QByteArray text = "filename,width,height,class,xmin,ymin,xmax,ymax\n";
    // Reading the annotation files and image headers is most of the time: done for every
    // image at once, the rows kept in list order.
    QList<bool> damaged(images.size(), false);
    // Taken before the threads start, because data() may detach the list. Each worker writes only
    // the element of its own index, so no lock is needed.
    bool *faults = damaged.data();
    struct Part
    {
        QByteArray text;
        int rows = 0;
        int withoutBox = 0;
        int degenerate = 0;
    };
    const QList<Part> parts
        = Parallel::mapIndices<Part>(int(images.size()), [&images, faults](int i) {
              // Reading fills in the record, so it is done on a copy and the caller's list stays
              // unchanged. It must come before the rows and the count, which both look at the
              // shapes.
              ImageAnnotations record = images[i];
              ensureAnnotationsRead(record, &faults[i]);
              Part part;
              part.text = csvRows(record, &part.rows, &part.degenerate);
              part.withoutBox = shapesWithoutBox(record);
              return part;
          });
    int count = 0;
    int withoutBox = 0;
    int degenerate = 0;
    ReadDamage damage;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        text += parts[i].text;
        count += parts[i].rows;
        withoutBox += parts[i].withoutBox;
        degenerate += parts[i].degenerate;
        if (damaged[i])
            damage.add(images[i].xmlPath);
    }
    if (!writeOutputFile(path, text))
        return {false, QStringLiteral("Cannot write to ") + path, 0};
    Report report;
    // Both values go into one arg() call, so a "%1" within the path is not taken for a
    // placeholder.
    report.summary
        = QStringLiteral("Exported %1 CSV row(s) to:\n%2").arg(QString::number(count), path);
    report.written = 1;
    if (withoutBox > 0)
        report.shapesLeftOut.insert(noBoxReason(), withoutBox);
    if (degenerate > 0)
        report.shapesLeftOut.insert(degenerateReason(), degenerate);
    Result result = Result::fromReport(report, count);
    // Applied last, to the finished result: the rows that could be read are already on disk when
    // the damage is reported.
    reportDamaged(damage, result);
    return result;
}

Result importCsv(QList<ImageAnnotations> &images, QList<LabelDef> &labels, const QString &path)
{
    QString text;
    QString refusal;
    if (!readTextFile(path, &text, &refusal))
        return {false, refusal, 0};
    const QMap<QString, int> index = fileNameIndex(images);
    const QList<QStringList> records = parseCsvRecords(text);
    QList<ImportedBox> boxes;
    QMap<QString, int> leftOut;
    LabelAdder adder(labels);
    // Record 0 is taken as the header whatever it holds, so data in the first row is not imported.
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QStringList &fields = records[i];
        // Blank lines and short rows are dropped here without being counted, as are rows naming an
        // unknown image below. Fields past the eighth are ignored, and width and height are not
        // read.
        if (fields.size() < 8)
            continue;
        const auto it = index.constFind(fields[0].trimmed());
        if (it == index.constEnd())
            continue;
        const QString label = fields[3].trimmed();
        std::array<std::optional<int>, 4> edges;
        for (int k = 0; k < 4; ++k)
            edges[k] = coordinateField(fields[4 + k]);
        if (std::any_of(edges.cbegin(), edges.cend(), [](const auto &e) { return !e; })) {
            ++leftOut[QStringLiteral("row(s) with a coordinate that is not a number")];
            continue;
        }
        // Reached only once all four edges hold a value, so a rejected row brings no new label
        // into the list.
        adder.add(label);
        // xmax and ymax are the last column and row inside the box, as the export writes.
        const QRect rect(QPoint(*edges[0], *edges[1]), QPoint(*edges[2], *edges[3]));
        boxes.append({it.value(), rect, label});
    }
    ImportRefusals refused;
    // This call also fills refused, so the result can only be completed after it.
    const int count = addImportedBoxes(images, boxes, &refused);
    return refused.appliedTo(
        importResult(QStringLiteral("Imported %1 CSV annotation(s).").arg(count), count, leftOut));
}

} // namespace ExportImport
