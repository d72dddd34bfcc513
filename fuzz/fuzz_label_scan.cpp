#include "model/labelscan.h"
#include "model/vocxml.h"

#include <QByteArray>
#include <QStringList>

#include <cstdlib>
#include <optional>

// Any bytes: whatever the scan without a reader takes, Qt's reader reads whole and finds the
// same labels and status in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<LabelScan::Found> found = LabelScan::scan(bytes);
    if (!found)
        return 0;
    QStringList labels;
    VocXml::ReadReport report;
    if (!VocXml::readLabelsWithReader(bytes, &labels, &report) || labels != found->labels
        || report.review != found->review)
        abort();
    return 0;
}
