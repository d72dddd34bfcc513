#pragma once

#include "model/reviewstatus.h"

#include <QByteArrayView>
#include <QStringList>

#include <optional>

// The labels and the review status VocXml::readLabels() finds in an annotation file, read
// straight from the file's bytes without an XML reader: the scan of a large dataset reads
// every file, and Qt's reader spends ten times what the reading itself costs on each. Only
// plain documents are taken, the kind annotation tools write: UTF-8, elements and attributes
// with ASCII names and no namespace prefix, text with the five predefined entities at most,
// and nothing else (no comment, processing instruction, CDATA section, document type, or
// character reference). For anything else, and for any document that is not well formed,
// there is no answer, and the XML reader decides, with its rules for damage.
namespace LabelScan {

struct Found
{
    QStringList labels;
    ReviewStatus review = ReviewStatus::ToDo;
};

// What readLabels() gives for bytes, when they are a plain, well-formed document; nullopt
// otherwise.
std::optional<Found> scan(QByteArrayView bytes);

} // namespace LabelScan
