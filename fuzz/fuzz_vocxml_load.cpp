#include "fuzzinput.h"
#include "model/filelimits.h"
#include "model/imageannotations.h"
#include "model/vocxml.h"

// Any bytes: no crash, no hang, the limits hold, and what a whole read gives writes back to a
// file that reads whole again. (A shape whose kind was changed after its geometry, by a late
// type element, may lack the points its kind is written with, so the count may drop.)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ImageAnnotations record;
    record.xmlPath = writeFuzzInput(data, size, QStringLiteral("a.xml"));
    VocXml::ReadReport report;
    const bool ok = VocXml::load(record, &report);
    if (!report.opened || ok == report.damaged || report.objectsRead != record.boxes.size()
        || record.boxes.size() > FileLimits::kMaxObjectsPerFile)
        abort();
    for (const BoxAnnotation &box : std::as_const(record.boxes)) {
        if (box.label.isEmpty() || box.label.size() > FileLimits::kMaxLabelLength
            || box.points.isEmpty() || box.points.size() > FileLimits::kMaxPointsPerShape)
            abort();
    }
    if (!ok || !VocXml::save(record, QStringLiteral("images")))
        return 0;
    ImageAnnotations again;
    again.xmlPath = record.xmlPath;
    if (!VocXml::load(again) || again.boxes.size() > record.boxes.size())
        abort();
    return 0;
}
