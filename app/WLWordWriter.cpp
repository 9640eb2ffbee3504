/*
 * Builds a Word (docx) package in memory from an attributed string and a map of document
 * attributes. documentXML turns each newline-separated line into a w:p and each attribute run into
 * a w:r, reusing property XML while attributes repeat. coreXML, appXML and customXML turn the
 * attributes into property parts, and fixed strings supply the content types, relationships and a
 * single style. documentData gathers all eight parts into a libzip archive written into a growable
 * memory buffer, then reads that buffer back out whole. All user text passes through escapeXML,
 * and any libzip failure yields empty data with the error set.
 */
#include "app/WLWordWriter.h"

#include "platform/graphics/Color.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"

#include <QDateTime>

#include <zip.h>

#include <cmath>
#include <memory>

namespace {

// Checks the XML 1.0 Char production: tab, LF, CR and three ranges. The ranges leave out
// U+D800–DFFF and U+FFFE–FFFF, so a lone surrogate fails here as well.
bool isXMLChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Uppercase RRGGBB with two digits a channel, and alpha dropped: red 255, green 8, blue 0 gives
// "FF0800".
QString hexColor(const platform::Color &color)
{
    const QColor c = color.toQColor();
    return QStringLiteral("%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Twentieths of a point, rounded: 12.5 pt gives 250. NaN or infinity gives 0, so no non-number
// text reaches the XML.
int twips(double points)
{
    return std::isfinite(points) ? int(std::lround(points * 20)) : 0;
}

// The w:rPr of a run: font, size, styles and colours.
QString runPropertiesXML(const QVariantMap &attributes)
{
    QString props;
    const QVariant fontValue = attributes.value(platform::FontAttributeName);
    if (fontValue.canConvert<platform::Font>()) {
        const auto font = fontValue.value<platform::Font>();
        // The family is escaped before the test, so a name made only of forbidden characters comes
        // out empty and gets no w:rFonts.
        const QString family = WLWordWriter::escapeXML(font.familyName());
        if (!family.isEmpty())
            props += QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\"/>").arg(family);
        if (font.isBold())
            props += QStringLiteral("<w:b/>");
        if (font.isItalic())
            props += QStringLiteral("<w:i/>");
        // w:sz is in half-points: 11 pt gives 22, and 10.3 pt gives 20.6, which rounds to 21.
        // Zero, negative or non-finite sizes are left out.
        if (font.pointSize() > 0 && std::isfinite(font.pointSize()))
            props += QStringLiteral("<w:sz w:val=\"%1\"/>").arg(std::lround(font.pointSize() * 2));
    }
    // Any nonzero strikethrough or underline style maps to the one plain form each: w:strike, or
    // w:u single.
    if (attributes.value(platform::StrikethroughStyleAttributeName).toInt() != 0)
        props += QStringLiteral("<w:strike/>");
    if (const QVariant color = attributes.value(platform::ForegroundColorAttributeName);
        color.canConvert<platform::Color>() && !color.value<platform::Color>().isNull())
        props += QStringLiteral("<w:color w:val=\"%1\"/>").arg(hexColor(color.value<platform::Color>()));
    if (attributes.value(platform::UnderlineStyleAttributeName).toInt() != 0)
        props += QStringLiteral("<w:u w:val=\"single\"/>");
    if (const QVariant color = attributes.value(platform::BackgroundColorAttributeName);
        color.canConvert<platform::Color>() && !color.value<platform::Color>().isNull())
        props += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>")
                     .arg(hexColor(color.value<platform::Color>()));

    // With no properties the run carries no w:rPr element at all, rather than an empty one.
    return props.isEmpty() ? QString() : QStringLiteral("<w:rPr>") + props + QStringLiteral("</w:rPr>");
}

// One run into out, as UTF-8: tabs and line separators are elements of their
// own, the text between them goes in w:t.
void appendRunXML(QByteArray &out, QStringView text, const QByteArray &properties)
{
    out += "<w:r>";
    out += properties;
    auto flush = [&](QStringView piece) {
        if (piece.isEmpty())
            return;
        // xml:space="preserve" is added only when the piece starts or ends with whitespace, the
        // only case where trimming by a reader would change it.
        const bool edges = piece.front().isSpace() || piece.back().isSpace();
        out += edges ? "<w:t xml:space=\"preserve\">" : "<w:t>";
        out += WLWordWriter::escapeXML(piece.toString()).toUtf8();
        out += "</w:t>";
    };
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tab and U+2028 are both single UTF-16 units, so scanning by code unit cannot split a
        // surrogate pair at a break.
        const char16_t c = text[i].unicode();
        if (c != u'\t' && c != 0x2028)
            continue;
        // "a\t\tb" gives <w:t>a</w:t><w:tab/><w:tab/><w:t>b</w:t>: flush drops the empty piece
        // between the two tabs.
        flush(text.mid(pieceStart, i - pieceStart));
        out += c == u'\t' ? "<w:tab/>" : "<w:br/>";
        pieceStart = i + 1;
    }
    flush(text.mid(pieceStart));
    out += "</w:r>";
}

QString paragraphPropertiesXML(const QVariantMap &attributes)
{
    // Without a paragraph style there is no w:pPr, and the paragraph falls back to the Normal
    // style.
    const QVariant value = attributes.value(platform::ParagraphStyleAttributeName);
    if (!value.canConvert<platform::ParagraphStyle>())
        return {};
    const auto style = value.value<platform::ParagraphStyle>();
    QString props;
    if (!style.tabStops.isEmpty()) {
        props += QStringLiteral("<w:tabs>");
        for (const auto &tab : style.tabStops)
            props += QStringLiteral("<w:tab w:val=\"left\" w:pos=\"%1\"/>").arg(twips(tab.location));
        props += QStringLiteral("</w:tabs>");
    }
    if (style.headIndent != 0 || style.firstLineHeadIndent != 0) {
        const int left = twips(style.headIndent);
        // w:firstLine and w:hanging are relative to the left indent. headIndent 36 with
        // firstLineHeadIndent 18 gives left 720 and first 360−720 = −360, so w:hanging="360".
        // headIndent 0 with firstLineHeadIndent 18 gives w:firstLine="360".
        const int first = twips(style.firstLineHeadIndent) - left;
        props += QStringLiteral("<w:ind w:left=\"%1\" %2/>")
                     .arg(left)
                     .arg(first >= 0 ? QStringLiteral("w:firstLine=\"%1\"").arg(first)
                                     : QStringLiteral("w:hanging=\"%1\"").arg(-first));
    }
    // Every other alignment adds no w:jc element.
    switch (style.alignment) {
    case platform::TextAlignment::Center:
        props += QStringLiteral("<w:jc w:val=\"center\"/>");
        break;
    case platform::TextAlignment::Right:
        props += QStringLiteral("<w:jc w:val=\"right\"/>");
        break;
    case platform::TextAlignment::Justified:
        props += QStringLiteral("<w:jc w:val=\"both\"/>");
        break;
    default:
        break;
    }
    return props.isEmpty() ? QString() : QStringLiteral("<w:pPr>") + props + QStringLiteral("</w:pPr>");
}

QByteArray documentXML(const platform::AttributedString &string)
{
    const QString &text = string.string();
    // No reserve: a reserved array grows only by what each append needs, which
    // turns a guess that is too small into quadratic copying.
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:body>";
    // Runs mostly repeat the attributes of the one before: their XML is made once.
    QVariantMap lastRun, lastParagraph;
    QByteArray runProperties, paragraphProperties;
    bool haveRun = false, haveParagraph = false;
    qsizetype start = 0;
    // The <= bound lets empty text still make one empty paragraph. A trailing newline makes a
    // final empty one: "a\n" gives paragraphs "a" and "".
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        out += "<w:p>";
        // Paragraph attributes are read only on a non-empty line, so attributesAtIndex is never
        // asked for index text.size().
        if (end > start) {
            const QVariantMap attributes = string.attributesAtIndex(start);
            // Paragraph XML is rebuilt only when the attribute map differs from the previous
            // paragraph's; otherwise the cached bytes are appended.
            if (!haveParagraph || attributes != lastParagraph) {
                paragraphProperties = paragraphPropertiesXML(attributes).toUtf8();
                lastParagraph = attributes;
                haveParagraph = true;
            }
            out += paragraphProperties;
        }
        qsizetype i = start;
        while (i < end) {
            platform::Range run;
            // run receives the extent of the attributes found at i, which may reach past the
            // newline.
            const QVariantMap attributes = string.attributesAtIndex(i, &run);
            if (!haveRun || attributes != lastRun) {
                runProperties = runPropertiesXML(attributes).toUtf8();
                lastRun = attributes;
                haveRun = true;
            }
            // The run is clipped to the line end, so the newline itself is never written as text.
            const qsizetype runEnd = std::min<qsizetype>(end, run.location + run.length);
            // The length and the next index are forced to at least one character. If a run range
            // ends at or before i, the loop still advances instead of spinning.
            appendRunXML(out, QStringView(text).mid(i, std::max<qsizetype>(runEnd - i, 1)), runProperties);
            i = std::max(runEnd, i + 1);
        }
        out += "</w:p>";
        // The last line has been written. Otherwise start = end + 1 steps over the newline.
        if (end == text.size())
            break;
        start = end + 1;
    }
    out += "<w:sectPr/></w:body></w:document>";
    return out;
}

QString element(const QString &name, const QVariant &value)
{
    QString text;
    // Lists are joined with ", ", so ["Ann", "Bo"] gives "Ann, Bo". Values of other types, and
    // empty text, give no element, so a missing attribute leaves no empty tag.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        text = value.toStringList().join(QStringLiteral(", "));
    else if (value.typeId() == QMetaType::QString)
        text = value.toString();
    if (text.isEmpty())
        return {};
    return QStringLiteral("<%1>%2</%1>").arg(name, WLWordWriter::escapeXML(text));
}

QByteArray coreXML(const QVariantMap &a)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">")
            + element(QStringLiteral("dc:title"), a.value(platform::TitleDocumentAttribute))
            + element(QStringLiteral("dc:creator"), a.value(platform::AuthorDocumentAttribute))
            + element(QStringLiteral("dc:subject"), a.value(platform::SubjectDocumentAttribute))
            + element(QStringLiteral("cp:keywords"), a.value(platform::KeywordsDocumentAttribute))
            + element(QStringLiteral("dc:description"), a.value(platform::CommentDocumentAttribute))
            + QStringLiteral("<dcterms:created xsi:type=\"dcterms:W3CDTF\">%1</dcterms:created>")
                  .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
            + QStringLiteral("</cp:coreProperties>"))
        .toUtf8();
}

QByteArray appXML(const QVariantMap &a)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">")
            + element(QStringLiteral("Company"), a.value(platform::CompanyDocumentAttribute))
            + QStringLiteral("</Properties>"))
        .toUtf8();
}

QByteArray customXML(const QVariantMap &a)
{
    const QString copyright = element(QStringLiteral("vt:lpwstr"), a.value(platform::CopyrightDocumentAttribute));
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
                                 "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">");
    if (!copyright.isEmpty())
        out += QStringLiteral("<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Copyright\">")
               + copyright + QStringLiteral("</property>");
    return (out + QStringLiteral("</Properties>")).toUtf8();
}

// Gives an Override for each non-rels part documentData adds; the two relationship parts are
// covered by the rels Default.
const char *const ContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/custom.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>"
    "</Types>";

// Package-level relationships from the root to the main document and the three property parts.
const char *const PackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties\" "
    "Target=\"docProps/custom.xml\"/>"
    "</Relationships>";

// Links document.xml to styles.xml, its only relationship.
const char *const DocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// A single default paragraph style, Normal, with no formatting of its own.
const char *const Styles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "</w:styles>";

} // namespace

QString WLWordWriter::escapeXML(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A valid pair is copied as is: every supplementary code point is a legal XML character.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text[i];
            out += text[i + 1];
            ++i;
            continue;
        }
        // Lone surrogates and forbidden controls are dropped, not replaced: "a\x01b" becomes "ab".
        if (QChar::isSurrogate(c) || !isXMLChar(c))
            continue;
        // The apostrophe is left as is. Every attribute this file writes is in double quotes, and
        // '"' is escaped.
        switch (c) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += QChar(c);
        }
    }
    return out;
}

QByteArray WLWordWriter::documentData(const platform::AttributedString &string, const QVariantMap &attributes,
                                      platform::Error *error)
{
    // Each failure path returns through here: it sets a generic write error when error is given
    // and returns empty data.
    auto fail = [&] {
        if (error)
            *error = platform::Error{platform::CocoaErrorDomain, platform::FileWriteUnknownError, {}};
        return QByteArray();
    };
    // The parts are all built before the archive opens. This vector owns their bytes until the
    // function returns, which covers zip_close.
    const std::vector<std::pair<const char *, QByteArray>> parts{
        {"[Content_Types].xml", QByteArray(ContentTypes)},
        {"_rels/.rels", QByteArray(PackageRels)},
        {"word/document.xml", documentXML(string)},
        {"word/_rels/document.xml.rels", QByteArray(DocumentRels)},
        {"word/styles.xml", QByteArray(Styles)},
        {"docProps/core.xml", coreXML(attributes)},
        {"docProps/app.xml", appXML(attributes)},
        {"docProps/custom.xml", customXML(attributes)},
    };
    zip_error_t zipError;
    zip_error_init(&zipError);
    // An empty, growable memory source that will receive the finished archive.
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (!buffer)
        return fail();
    // ZIP_TRUNCATE makes an empty archive on the buffer rather than reading one from it.
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError);
    if (!archive) {
        // The archive did not open, so the buffer is still owned here and is freed.
        zip_source_free(buffer);
        return fail();
    }
    // Adds a reference so the buffer outlives the archive's close and can be read afterwards; each
    // later path frees it once.
    zip_source_keep(buffer);
    for (const auto &[name, data] : parts) {
        // The last argument 0 leaves the bytes owned by parts; libzip reads them only when the
        // archive is written.
        zip_source_t *source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add failing leaves the source with the caller, so it is freed here.
            zip_source_free(source);
            zip_discard(archive);
            zip_source_free(buffer);
            return fail();
        }
    }
    // The parts must outlive zip_close, which compresses them.
    if (zip_close(archive) < 0) {
        // A failed zip_close leaves the archive open, so it is discarded before the kept buffer is
        // released.
        zip_discard(archive);
        zip_source_free(buffer);
        return fail();
    }
    QByteArray out;
    zip_stat_t stat;
    // The buffer now holds the finished archive and is opened to read it back.
    if (zip_source_open(buffer) < 0) {
        zip_source_free(buffer);
        return fail();
    }
    // The size is reserved only when stat reports one; otherwise the array grows as the chunks
    // arrive.
    if (zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        out.reserve(qsizetype(stat.size));
    char chunk[1 << 16];
    for (;;) {
        // A negative count is a read error and zero is the end; each other count is appended as
        // read.
        const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(buffer);
            zip_source_free(buffer);
            return fail();
        }
        if (n == 0)
            break;
        out.append(chunk, qsizetype(n));
    }
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}
