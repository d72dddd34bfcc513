#pragma once

#include <QStringView>

// Reading decimal numbers out of annotation and label files.
namespace DecimalText {

// The value QStringView::toDouble gives for text, with *ok set as it sets it. Qt's parser
// goes through the C locale's data for every call, which makes the numbers most of the work
// of reading a file; the plain decimals files hold ("-12", "0.251563") take a direct path
// with the same correctly rounded result, and all other text goes to Qt.
double toDouble(QStringView text, bool *ok);

} // namespace DecimalText
