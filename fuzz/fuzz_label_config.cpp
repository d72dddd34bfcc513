#include "fuzzinput.h"
#include "model/filelimits.h"
#include "model/labelconfig.h"

#include <QSet>

// Any bytes: no crash, no hang; the labels added are valid and distinct, and a valid file
// writes back to one that reads the same labels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = writeFuzzInput(data, size, LabelConfig::fileName());
    QList<LabelDef> labels;
    LabelConfig::FileStatus status = LabelConfig::FileStatus::Missing;
    const int added = LabelConfig::merge(path, &labels, &status);
    if (added != labels.size() || status == LabelConfig::FileStatus::Missing)
        abort();
    QSet<QString> names;
    for (const LabelDef &label : std::as_const(labels)) {
        if (label.name.isEmpty() || label.name.size() > FileLimits::kMaxLabelLength
            || !label.color.isValid() || names.contains(label.name))
            abort();
        names.insert(label.name);
    }
    if (!LabelConfig::write(path, labels))
        abort();
    QList<LabelDef> again;
    if (LabelConfig::merge(path, &again, &status) != labels.size()
        || status != LabelConfig::FileStatus::Valid)
        abort();
    for (int i = 0; i < labels.size(); ++i) {
        if (again[i].name != labels[i].name || again[i].color.rgb() != labels[i].color.rgb())
            abort();
    }
    return 0;
}
