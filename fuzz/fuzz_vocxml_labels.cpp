#include "fuzzinput.h"
#include "model/filelimits.h"
#include "model/vocxml.h"

#include <QStringList>

// Any bytes: no crash, no hang, and every label found is trimmed, non-empty and in bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzInput(data, size, QStringLiteral("a.xml"));
    QStringList labels;
    VocXml::ReadReport report;
    const bool ok = VocXml::readLabels(path, &labels, &report);
    if (!report.opened || ok == report.damaged || report.objectsRead != labels.size()
        || labels.size() > FileLimits::kMaxObjectsPerFile)
        abort();
    for (const QString &label : std::as_const(labels)) {
        if (label.isEmpty() || label != label.trimmed()
            || label.size() > FileLimits::kMaxLabelLength)
            abort();
    }
    return 0;
}
