/*
 * Pairs image names with annotation files and words two messages about images that cannot be used
 * as they are. The records keep the order of the names, so one index serves the names, the records
 * and the path list drawn from them. Within a listing the first name with a given base takes the
 * file, and a later one is left with an empty path and can be reported.
 */
#include "model/datasetscan.h"

#include "model/imagefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace DatasetScan {

QList<ImageAnnotations> records(const QString &imagesFolder, const QString &annotationsFolder,
    const QStringList &names, QList<Namesake> *namesakes)
{
    // The image folder is made absolute while the annotations folder is used as given; a closing
    // slash is added where missing, so names can be appended directly.
    QString imageDir = QDir(imagesFolder).absolutePath();
    if (!imageDir.endsWith(QLatin1Char('/')))
        imageDir += QLatin1Char('/');
    QString xmlDir = annotationsFolder;
    if (!xmlDir.endsWith(QLatin1Char('/')))
        xmlDir += QLatin1Char('/');
    QList<ImageAnnotations> list;
    list.reserve(names.size());
    // The annotation path follows from the name without its last extension, so that part
    // alone tells namesakes apart: a view into the name, no string made per image. It maps to
    // the position of the image that has the file.
    QHash<QStringView, qsizetype> owners;
    owners.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const QStringView base = ImageFolder::annotationBaseName(name);
        // Built on demand, since a namesake needs the path only for the report. The 4 is the
        // length of ".xml".
        const auto xmlPath = [&xmlDir, base] {
            QString path;
            path.reserve(xmlDir.size() + base.size() + 4);
            return path.append(xmlDir).append(base).append(QLatin1String(".xml"));
        };
        ImageAnnotations record;
        record.imagePath = imageDir + name;
        const auto owner = owners.constFind(base);
        // For a.jpg, b.png, a.png the third name finds position 0, so its record keeps an empty
        // path and the report names a.jpg as keeper.
        if (owner == owners.constEnd()) {
            owners.insert(base, i);
            record.xmlPath = xmlPath();
        } else if (namesakes) {
            namesakes->append({name, xmlPath(), names[*owner]});
        }
        list.append(std::move(record));
    }
    return list;
}

QStringList xmlPaths(const QList<ImageAnnotations> &records)
{
    QStringList paths;
    paths.reserve(records.size());
    for (const ImageAnnotations &record : records)
        paths.append(record.xmlPath);
    return paths;
}

QString namesakeMessage(const QList<Namesake> &namesakes)
{
    constexpr int kNamed = 20;
    QString text = QStringLiteral(
        "%1 image(s) would share the annotation file of an image listed before them. The first "
        "image keeps its file; the others are shown without shapes and nothing drawn on them "
        "is saved until they are renamed:\n")
                       .arg(namesakes.size());
    for (qsizetype i = 0; i < namesakes.size() && i < kNamed; ++i) {
        const Namesake &n = namesakes[i];
        text += QStringLiteral("\n%1 (its file %2 is kept by %3)")
                    .arg(n.image, QFileInfo(n.annotationPath).fileName(), n.keptBy);
    }
    // With 23 namesakes, 20 are named and the tail says 3 more; exactly 20 gives no tail.
    if (namesakes.size() > kNamed)
        text += QStringLiteral("\n... and %1 more").arg(namesakes.size() - kNamed);
    return text;
}

QString unlistedMessage(const QStringList &names)
{
    // The count covers the whole list, though at most 20 names follow it.
    return QStringLiteral("%1 image file(s) have names that are not valid UTF-8 and cannot be "
                          "opened, annotated, exported or split; rename them to use them:\n\n")
               .arg(names.size())
        + names.mid(0, 20).join(QLatin1Char('\n'));
}

} // namespace DatasetScan
