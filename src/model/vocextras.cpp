/*
 * Keeps pieces of an XML document while it is read, so that they can be written back later:
 * attributes, whole elements as markup fragments, and element texts that differ from a given one.
 * The builder takes them from the stream reader, and the writing functions pass them to a stream
 * writer. Each kind sits in a flat list of pairs, the name at an even index and its value right
 * after, so both must be appended together. The holder is made only when something is kept, which
 * is why the writing functions accept a null pointer.
 */
#include "model/vocextras.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

void appendEscaped(QString &out, QStringView text, bool attribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        // Escaped so that "]]>", which XML forbids in plain text, cannot arise.
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case u'\n':
        case u'\r':
        case u'\t':
            // Inside an attribute a parser turns a raw line break or tab into a space.
            if (attribute)
                out += QStringLiteral("&#%1;").arg(c.unicode());
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
}

void appendStartTag(QString &out, const QXmlStreamReader &xml)
{
    out += u'<';
    out += xml.qualifiedName();
    // The reader reports namespace declarations apart from the attributes, so both lists are
    // needed to rebuild the tag.
    for (const QXmlStreamNamespaceDeclaration &ns : xml.namespaceDeclarations()) {
        out += ns.prefix().isEmpty() ? QLatin1String(" xmlns") : QLatin1String(" xmlns:");
        out += ns.prefix();
        out += QLatin1String("=\"");
        appendEscaped(out, ns.namespaceUri(), true);
        out += u'"';
    }
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        out += u' ';
        out += a.qualifiedName();
        out += QLatin1String("=\"");
        appendEscaped(out, a.value(), true);
        out += u'"';
    }
    out += u'>';
}

} // namespace

// The first of several equal names wins. The pointer leads into the list, so it holds only until
// the list changes.
const QString *VocExtras::text(QLatin1String name) const
{
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
        if (texts[i] == name)
            return &texts[i + 1];
    }
    return nullptr;
}

bool VocExtras::hasElement(QLatin1String name) const
{
    for (qsizetype i = 0; i < elements.size(); i += 2) {
        if (elements[i] == name)
            return true;
    }
    return false;
}

VocExtras &VocExtrasBuilder::get()
{
    if (!made)
        made = std::make_shared<VocExtras>();
    return *made;
}

// The reader must stand on the start tag, as its attributes are gone after the next token.
void VocExtrasBuilder::keepAttributes(const QXmlStreamReader &xml)
{
    const QXmlStreamNamespaceDeclarations ns = xml.namespaceDeclarations();
    const QXmlStreamAttributes attributes = xml.attributes();
    if (ns.isEmpty() && attributes.isEmpty())
        return;
    VocExtras &e = get();
    for (const QXmlStreamNamespaceDeclaration &d : ns) {
        e.attributes.append(d.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                 : QLatin1String("xmlns:") + d.prefix().toString());
        e.attributes.append(d.namespaceUri().toString());
    }
    for (const QXmlStreamAttribute &a : attributes) {
        e.attributes.append(a.qualifiedName().toString());
        e.attributes.append(a.value().toString());
    }
}

void VocExtrasBuilder::keepElement(QXmlStreamReader &xml)
{
    // Taken before the capture, which moves the reader on to the end tag. This is the name without
    // its prefix; the fragment keeps the prefix.
    QString name = xml.name().toString();
    QString fragment = VocFragments::capture(xml);
    VocExtras &e = get();
    e.elements.append(std::move(name));
    e.elements.append(std::move(fragment));
}

void VocExtrasBuilder::keepText(QXmlStreamReader &xml, QLatin1String name, QLatin1String own)
{
    // Moves the reader to the end tag, whether or not the text is then kept.
    const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    // Nothing is stored for an equal text, since textOr() falls back to the same value if given it
    // again.
    if (text == own)
        return;
    VocExtras &e = get();
    e.texts.append(name);
    e.texts.append(text);
}

namespace VocFragments {

QString capture(QXmlStreamReader &xml)
{
    QString out;
    appendStartTag(out, xml);
    // Counts the open elements, starting with the one just written; at 0 its own end tag has been
    // read. A parse error ends the loop too, with the fragment as far as it got.
    int depth = 1;
    QString pendingSpace;
    bool afterStart = true;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Whitespace right after a start tag waits for the next token; elsewhere it is dropped as
        // indentation. The flag stays as it is.
        if (token == QXmlStreamReader::Characters && xml.isWhitespace()) {
            if (afterStart)
                pendingSpace = xml.text().toString();
            continue;
        }
        // The element held nothing but whitespace, so that is its content: "<a> </a>" keeps its
        // space, while "<a> <b/></a>" loses it.
        if (token == QXmlStreamReader::EndElement && afterStart)
            out += pendingSpace;
        pendingSpace.clear();
        afterStart = token == QXmlStreamReader::StartElement;
        switch (token) {
        case QXmlStreamReader::StartElement:
            appendStartTag(out, xml);
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            out += QLatin1String("</");
            out += xml.qualifiedName();
            out += u'>';
            --depth;
            break;
        case QXmlStreamReader::Characters:
            appendEscaped(out, xml.text(), false);
            break;
        case QXmlStreamReader::Comment:
            out += QLatin1String("<!--");
            out += xml.text();
            out += QLatin1String("-->");
            break;
        case QXmlStreamReader::ProcessingInstruction:
            out += QLatin1String("<?");
            out += xml.processingInstructionTarget();
            out += u' ';
            out += xml.processingInstructionData();
            out += QLatin1String("?>");
            break;
        default:
            break;
        }
    }
    return out;
}

// Parses the fragment and replays its tokens, so text is unescaped here and escaped once by the
// writer: "&amp;" stays "&amp;".
void write(QXmlStreamWriter &w, const QString &fragment)
{
    QXmlStreamReader r(fragment);
    // Prefixes declared on an ancestor are not declared in the fragment; they are written
    // back as they stand, under the ancestor's declarations that are written back too.
    r.setNamespaceProcessing(false);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            w.writeStartElement(r.qualifiedName().toString());
            for (const QXmlStreamAttribute &a : r.attributes())
                w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            w.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            w.writeCharacters(r.text().toString());
            break;
        case QXmlStreamReader::Comment:
            w.writeComment(r.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            w.writeProcessingInstruction(r.processingInstructionTarget().toString(),
                r.processingInstructionData().toString());
            break;
        // The start and end of the fragment's document land here and must not reach the writer,
        // which is inside a document of its own.
        default:
            break;
        }
    }
}

// Call right after the start tag is written, before any content.
void writeAttributes(QXmlStreamWriter &w, const VocExtras *extras)
{
    if (!extras)
        return;
    for (qsizetype i = 0; i + 1 < extras->attributes.size(); i += 2)
        w.writeAttribute(extras->attributes[i], extras->attributes[i + 1]);
}

// With only set, writes the elements called name; without it, all the others. One call of each
// kind with the same name writes every kept element once, in stored order within each call.
void writeElements(QXmlStreamWriter &w, const VocExtras *extras, QLatin1String name, bool only)
{
    if (!extras)
        return;
    for (qsizetype i = 0; i + 1 < extras->elements.size(); i += 2) {
        if ((extras->elements[i] == name) == only)
            write(w, extras->elements[i + 1]);
    }
}

QString textOr(const VocExtras *extras, QLatin1String name, const QString &own)
{
    const QString *read = extras ? extras->text(name) : nullptr;
    // Tests the pointer, not the text, so a kept empty text still wins over own.
    return read ? *read : own;
}

} // namespace VocFragments
