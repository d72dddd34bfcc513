#include "model/imageheader.h"

#include <QByteArray>
#include <QSize>

#include <array>
#include <cstring>

namespace {

// Bounds-checked reading of big- or little-endian numbers; a read past the end fails and
// leaves the position alone.
class Bytes
{
public:
    Bytes(const char *data, qsizetype size)
        : m_data(reinterpret_cast<const unsigned char *>(data)), m_size(size)
    { }

    qsizetype pos() const { return m_pos; }
    qsizetype size() const { return m_size; }
    bool seek(qsizetype pos)
    {
        if (pos < 0 || pos > m_size)
            return false;
        m_pos = pos;
        return true;
    }
    bool skip(qsizetype count)
    {
        return count >= 0 && count <= m_size - m_pos && seek(m_pos + count);
    }
    bool u8(unsigned *value) { return number(1, value); }
    bool u16(unsigned *value) { return number(2, value); }
    bool u32(unsigned *value) { return number(4, value); }
    void setLittleEndian(bool little) { m_little = little; }
    const char *at(qsizetype pos) const { return reinterpret_cast<const char *>(m_data) + pos; }

private:
    bool number(int width, unsigned *value)
    {
        if (m_size - m_pos < width)
            return false;
        unsigned v = 0;
        for (int i = 0; i < width; ++i) {
            const unsigned byte = m_data[m_pos + (m_little ? width - 1 - i : i)];
            v = (v << 8) | byte;
        }
        m_pos += width;
        *value = v;
        return true;
    }

    const unsigned char *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_little = false;
};

// The answers of the EXIF orientation walk: a tag in 1..8, none (the image is not turned),
// unsure (the bytes run out where Qt's reader would read zeros, or an offset wraps), or, from
// one IFD, that the walk goes on to the next.
constexpr int kNoOrientation = 0;
constexpr int kUnsure = -1;
constexpr int kNextIfd = -2;

// One IFD of the walk over the TIFF structure, as Qt's JPEG reader does it: the first
// Orientation entry wins, a bad one means none. *next receives the next IFD's offset.
int ifdOrientation(Bytes &in, unsigned *next)
{
    unsigned entries = 0;
    if (!in.u16(&entries))
        return kUnsure;
    for (; entries > 0; --entries) {
        unsigned tag = 0, type = 0, components = 0, value = 0, filler = 0;
        if (!in.u16(&tag) || !in.u16(&type) || !in.u32(&components) || !in.u16(&value)
            || !in.u16(&filler))
            return kUnsure;
        if (tag == 0x0112) {
            if (components != 1 || type != 3 || value < 1 || value > 8)
                return kNoOrientation;
            return int(value);
        }
    }
    if (!in.u32(next))
        return kUnsure;
    return *next == 0 ? kNoOrientation : kNextIfd;
}

// The orientation from the APP1 payloads, joined in file order as Qt's reader joins them.
int exifOrientation(const QByteArray &exif)
{
    constexpr qsizetype kHeader = 6;
    if (exif.size() < kHeader || std::memcmp(exif.constData(), "Exif\0\0", kHeader) != 0)
        return kNoOrientation;
    Bytes in(exif.constData(), exif.size());
    in.seek(kHeader);
    unsigned order = 0, magic = 0, offset = 0;
    if (!in.u16(&order))
        return kUnsure;
    if (order != 0x4949 && order != 0x4d4d)
        return kNoOrientation;
    in.setLittleEndian(order == 0x4949);
    if (!in.u16(&magic))
        return kUnsure;
    if (magic != 0x2a)
        return kNoOrientation;
    if (!in.u32(&offset))
        return kUnsure;
    // Qt gives up after ten IFDs, and never walks backwards.
    for (int ifd = 0; ifd < 10; ++ifd) {
        if (offset > quint32(exif.size()))
            return kUnsure;
        if (qsizetype(offset) < in.pos() - kHeader || qsizetype(offset) + kHeader >= exif.size())
            return kNoOrientation;
        in.seek(qsizetype(offset) + kHeader);
        const int found = ifdOrientation(in, &offset);
        if (found != kNextIfd)
            return found;
    }
    return kNoOrientation;
}

// The frame header: 8-bit samples, a size libjpeg takes, up to four components with
// sampling factors 1..4 and distinct ids.
bool readFrame(Bytes &in, QSize *stored, QByteArray *ids)
{
    unsigned length = 0, precision = 0, height = 0, width = 0, count = 0;
    if (!in.u16(&length) || !in.u8(&precision) || !in.u16(&height) || !in.u16(&width)
        || !in.u8(&count))
        return false;
    if (precision != 8 || width < 1 || height < 1 || width > 65500 || height > 65500 || count < 1
        || count > 4 || length != 8 + 3 * count)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        unsigned id = 0, sampling = 0, table = 0;
        if (!in.u8(&id) || !in.u8(&sampling) || !in.u8(&table))
            return false;
        const unsigned h = sampling >> 4, v = sampling & 0x0f;
        if (h < 1 || h > 4 || v < 1 || v > 4 || ids->contains(char(id)))
            return false;
        ids->append(char(id));
    }
    *stored = QSize(int(width), int(height));
    return true;
}

// Huffman tables: each with a valid class and slot and at most 256 codes, filling the
// segment exactly.
bool readHuffmanTables(Bytes &in, unsigned length)
{
    qsizetype left = qsizetype(length) - 2;
    while (left > 16) {
        unsigned slot = 0, count = 0;
        if (!in.u8(&slot))
            return false;
        for (int i = 0; i < 16; ++i) {
            unsigned codes = 0;
            if (!in.u8(&codes))
                return false;
            count += codes;
        }
        left -= 17;
        if ((slot & ~0x10u) > 3 || count > 256 || qsizetype(count) > left || !in.skip(count))
            return false;
        left -= count;
    }
    return left == 0;
}

// Quantisation tables: whole tables of 8- or 16-bit entries in slots 0..3, filling the
// segment exactly.
bool readQuantTables(Bytes &in, unsigned length)
{
    qsizetype left = qsizetype(length) - 2;
    while (left > 0) {
        unsigned slot = 0;
        if (!in.u8(&slot))
            return false;
        const unsigned precision = slot >> 4;
        const qsizetype entries = precision == 0 ? 64 : 128;
        if ((slot & 0x0f) > 3 || precision > 1 || left - 1 < entries || !in.skip(entries))
            return false;
        left -= 1 + entries;
    }
    return left == 0;
}

// The scan header: one to four components, each one of the frame's. libjpeg-turbo takes
// the i-th of them only from the frame's i-th component on (and among its first four), so
// the order of the frame is kept, and none comes twice.
bool readScan(Bytes &in, const QByteArray &frameIds)
{
    unsigned length = 0, count = 0;
    if (!in.u16(&length) || !in.u8(&count) || count < 1 || count > 4 || length != count * 2 + 6)
        return false;
    QByteArray seen;
    for (unsigned i = 0; i < count; ++i) {
        unsigned id = 0, tables = 0;
        if (!in.u8(&id) || !in.u8(&tables) || seen.contains(char(id)))
            return false;
        const qsizetype component = frameIds.indexOf(char(id));
        if (component < qsizetype(i) || component > 3)
            return false;
        seen.append(char(id));
    }
    return in.skip(3);
}

// The next marker code, as libjpeg finds it: bytes before 0xFF, fill bytes and stuffed
// zeros are passed over.
bool nextMarker(Bytes &in, unsigned *marker)
{
    unsigned c = 0;
    for (;;) {
        do {
            if (!in.u8(&c))
                return false;
        } while (c != 0xff);
        do {
            if (!in.u8(&c))
                return false;
        } while (c == 0xff);
        if (c != 0) {
            *marker = c;
            return true;
        }
    }
}

// A segment with a length and a body that is passed over; APP1 bodies are kept for EXIF.
bool skipSegment(Bytes &in, unsigned marker, QByteArray *exif)
{
    unsigned length = 0;
    if (!in.u16(&length) || length < 2)
        return false;
    const qsizetype body = in.pos();
    if (!in.skip(length - 2))
        return false;
    if (marker == 0xe1)
        exif->append(in.at(body), length - 2);
    return true;
}

// Walks the markers up to the first scan as libjpeg's header reader does; false for any
// marker or segment it would refuse, and for the rarer ones it takes (restart markers
// out of place, arithmetic coding, lossless or hierarchical frames, DNL).
QSize jpegSize(const QByteArray &head)
{
    Bytes in(head.constData(), head.size());
    unsigned soi = 0, marker = 0;
    if (!in.u16(&soi) || soi != 0xffd8)
        return {};
    QSize stored;
    QByteArray frameIds, exif;
    while (nextMarker(in, &marker)) {
        unsigned length = 0;
        bool ok = false;
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
            ok = !stored.isValid() && readFrame(in, &stored, &frameIds);
        } else if (marker == 0xc4) {
            ok = in.u16(&length) && readHuffmanTables(in, length);
        } else if (marker == 0xdb) {
            ok = in.u16(&length) && readQuantTables(in, length);
        } else if (marker == 0xdd) {
            ok = in.u16(&length) && length == 4 && in.skip(2);
        } else if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe) {
            ok = skipSegment(in, marker, &exif);
        } else if (marker == 0xda) {
            if (!stored.isValid() || !readScan(in, frameIds))
                return {};
            const int orientation = exif.isEmpty() ? kNoOrientation : exifOrientation(exif);
            if (orientation == kUnsure)
                return {};
            return orientation >= 5 ? stored.transposed() : stored;
        }
        if (!ok)
            return {};
    }
    return {};
}

quint32 crc32(const char *data, qsizetype size)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// The ancillary chunks a plain PNG carries before its pixels, which libpng reads without
// failing: a damaged one is only warned about.
bool isPlainAncillary(const QByteArray &type)
{
    static const char *const plain[] = {"gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "bKGD", "pHYs",
        "tEXt", "zTXt", "iTXt", "tIME", "tRNS"};
    for (const char *name : plain) {
        if (type == name)
            return true;
    }
    return false;
}

// The IHDR fields libpng checks: a size within its default limits and a valid combination
// of colour type and bit depth. Palette images need a PLTE chunk, which is left to Qt.
bool plainHeader(Bytes &in, QSize *size)
{
    unsigned width = 0, height = 0, depth = 0, colour = 0, compression = 0, filter = 0;
    unsigned interlace = 0;
    if (!in.u32(&width) || !in.u32(&height) || !in.u8(&depth) || !in.u8(&colour)
        || !in.u8(&compression) || !in.u8(&filter) || !in.u8(&interlace))
        return false;
    constexpr unsigned kMaxSide = 1000000;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || compression != 0
        || filter != 0 || interlace > 1)
        return false;
    const bool depthOk = colour == 0
        ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
        : (colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16);
    if (!depthOk)
        return false;
    *size = QSize(int(width), int(height));
    return true;
}

// Walks the chunks up to the first IDAT as libpng's png_read_info does, each with a correct
// checksum.
QSize pngSize(const QByteArray &head)
{
    Bytes in(head.constData(), head.size());
    if (!in.skip(8) || std::memcmp(head.constData(), "\x89PNG\r\n\x1a\n", 8) != 0)
        return {};
    QSize size;
    for (bool first = true;; first = false) {
        unsigned length = 0;
        if (!in.u32(&length))
            return {};
        const qsizetype start = in.pos();
        if (!in.skip(4))
            return {};
        const QByteArray type(in.at(start), 4);
        // libpng refuses chunks longer than this before reading them; an IDAT may be
        // longer for a large image, which is left to Qt.
        if (length > 8000000)
            return {};
        if (type == "IDAT")
            return first ? QSize() : size;
        unsigned crc = 0;
        if (!in.skip(length) || !in.u32(&crc) || crc32(in.at(start), 4 + length) != crc)
            return {};
        Bytes body(in.at(start + 4), length);
        if (first ? type != "IHDR" || length != 13 || !plainHeader(body, &size)
                  : !isPlainAncillary(type))
            return {};
    }
}

} // namespace

namespace ImageHeader {

QSize uprightSize(const QByteArray &head)
{
    if (head.startsWith("\xff\xd8"))
        return jpegSize(head);
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return pngSize(head);
    return {};
}

} // namespace ImageHeader
