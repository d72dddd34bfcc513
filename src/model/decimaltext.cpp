#include "model/decimaltext.h"

#include <charconv>
#include <system_error>

namespace {

// Longer text is rare enough to leave to Qt.
constexpr qsizetype kMaxPlainLength = 32;

// Whether text is an optional minus, digits, and optionally a point followed by digits, and
// short enough; its characters are copied to out on the way.
bool isPlainDecimal(QStringView text, char *out)
{
    if (text.isEmpty() || text.size() > kMaxPlainLength)
        return false;
    qsizetype i = text.front() == QLatin1Char('-') ? 1 : 0;
    out[0] = '-';
    int digitsBefore = 0;
    int digitsAfter = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= '0' && c <= '9') {
            ++(point ? digitsAfter : digitsBefore);
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
        out[i] = char(c);
    }
    return digitsBefore > 0 && (!point || digitsAfter > 0);
}

} // namespace

namespace DecimalText {

double toDouble(QStringView text, bool *ok)
{
    char plain[kMaxPlainLength];
    if (isPlainDecimal(text, plain)) {
        double value = 0;
        const char *end = plain + text.size();
        const std::from_chars_result result = std::from_chars(plain, end, value);
        if (result.ec == std::errc() && result.ptr == end) {
            *ok = true;
            return value;
        }
    }
    return text.toDouble(ok);
}

} // namespace DecimalText
