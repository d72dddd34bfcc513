#include "model/changejournal.h"

#include "model/atomicfile.h"
#include "model/batchwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ChangeJournal::ChangeJournal(const QString &base, const QString &name) : m_base(base), m_name(name)
{ }

QString ChangeJournal::folder() const
{
    return QDir(m_base).filePath(m_name);
}

QString ChangeJournal::listPath() const
{
    return QDir(folder()).filePath(QStringLiteral("changes.json"));
}

bool ChangeJournal::canRevert() const
{
    return QFileInfo(listPath()).isFile();
}

bool ChangeJournal::begin(QString *error)
{
    m_entries.clear();
    m_order.clear();
    QDir dir(folder());
    // The list goes first: without it the copies are no journal, whatever else is left.
    if ((dir.exists(QStringLiteral("changes.json")) && !QFile::remove(listPath()))
        || (dir.exists() && !dir.removeRecursively())) {
        *error = QStringLiteral("Could not empty the folder that keeps the files as they "
                                "were:\n%1")
                     .arg(folder());
        return false;
    }
    return true;
}

bool ChangeJournal::keep(const QStringList &paths, QString *error)
{
    const QDir base(m_base);
    if (!QDir().mkpath(folder())) {
        *error = QStringLiteral("Could not create the folder that keeps the files as they "
                                "were:\n%1")
                     .arg(folder());
        return false;
    }
    BatchWriter copies(BatchWriter::Links::Replace);
    QStringList added;
    for (const QString &path : paths) {
        const QString relative = base.relativeFilePath(QFileInfo(path).absoluteFilePath());
        if (relative.startsWith(QLatin1String(".."))) {
            *error = QStringLiteral("Only files inside %1 can be kept, not:\n%2").arg(m_base, path);
            return false;
        }
        if (m_entries.contains(relative) || added.contains(relative))
            continue;
        QString copy;
        if (QFileInfo::exists(path)) {
            copy = QStringLiteral("%1.kept").arg(m_order.size() + added.size());
            if (!copies.addCopy(path, QDir(folder()).filePath(copy))) {
                *error = QStringLiteral("Could not keep a copy of:\n%1").arg(path);
                return false;
            }
        }
        m_entries.insert(relative, copy);
        added.append(relative);
    }
    if (added.isEmpty())
        return true;
    m_order += added;
    const bool copied = copies.commit();
    if (!copied)
        *error = QStringLiteral("Could not write the copy:\n%1").arg(copies.firstFailed());
    if (!copied || !writeList(error)) {
        for (const QString &relative : std::as_const(added))
            m_entries.remove(relative);
        m_order.resize(m_order.size() - added.size());
        return false;
    }
    return true;
}

bool ChangeJournal::writeList(QString *error) const
{
    QJsonArray files;
    for (const QString &relative : m_order) {
        files.append(QJsonObject {{QStringLiteral("path"), relative},
            {QStringLiteral("copy"), m_entries.value(relative)}});
    }
    const QByteArray bytes = QJsonDocument(QJsonObject {{QStringLiteral("files"), files}}).toJson();
    if (AtomicFile::write(listPath(), bytes))
        return true;
    *error = QStringLiteral("Could not write:\n%1").arg(listPath());
    return false;
}

bool ChangeJournal::readList(QString *error)
{
    m_entries.clear();
    m_order.clear();
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("There is no run to undo in:\n%1").arg(m_base);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue &value : document.object().value(QLatin1String("files")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString relative = entry.value(QLatin1String("path")).toString();
        const QString copy = entry.value(QLatin1String("copy")).toString();
        // A name from the list never leads out of the base folder or the journal folder.
        if (relative.isEmpty() || QDir::isAbsolutePath(relative)
            || QDir::cleanPath(relative).startsWith(QLatin1String(".."))
            || copy.contains(QLatin1Char('/')) || copy.contains(QLatin1Char('\\'))
            || m_entries.contains(relative))
            continue;
        m_entries.insert(relative, copy);
        m_order.append(relative);
    }
    if (!document.isObject()) {
        *error = QStringLiteral("The list of changed files cannot be read:\n%1").arg(listPath());
        return false;
    }
    return true;
}

int ChangeJournal::revert(QString *error)
{
    if (!readList(error))
        return -1;
    const QDir base(m_base);
    BatchWriter writer(BatchWriter::Links::Follow);
    for (const QString &relative : std::as_const(m_order)) {
        const QString path = QDir::cleanPath(base.absoluteFilePath(relative));
        const QString copy = m_entries.value(relative);
        if (copy.isEmpty()) {
            writer.remove(path);
        } else if (!writer.addCopy(QDir(folder()).filePath(copy), path)) {
            *error = QStringLiteral("Could not put back:\n%1").arg(path);
            return -1;
        }
    }
    if (!writer.commit()) {
        *error = QStringLiteral("Could not put back %1 file(s), the first:\n%2")
                     .arg(writer.failedCount())
                     .arg(writer.firstFailed());
        return -1;
    }
    QFile::remove(listPath());
    QDir(folder()).removeRecursively();
    const int count = int(m_order.size());
    m_entries.clear();
    m_order.clear();
    return count;
}
