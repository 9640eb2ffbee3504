/*
 * Wraps a source QIODevice and passes its bytes on unchanged, except that a start tag with more
 * '=' signs outside quotes than AttributeThreshold is rebuilt with only the kept attribute names.
 * feed runs a state machine over each 64 KiB chunk that pull reads. Text is copied up to '<',
 * markup is classified by its first bytes, and comments, CDATA, instructions and declarations are
 * copied through to their end. Only start tags wait in m_pending until their '>'. readData keeps
 * pulling until there is output or the source is done, and input that starts as UTF-16 or UTF-32
 * passes through untouched.
 */
#include "model/QNXMLAttributeFilter.h"

#include <QBuffer>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Rewrites a whole start tag ("<name ... >") keeping only the kept attributes and the
// first repeated pair; anything irregular passes unchanged, for the parser to refuse.
void rewriteStartTag(const QByteArray &tag, const QList<QByteArray> &keptNames, QByteArray &out)
{
    // The scan checks the tag's shape: a name, then attributes, each preceded by white space, each
    // a nonempty name, '=' and a single- or double-quoted value; any step that fails copies the
    // tag whole.
    const char *p = tag.constData();
    const qsizetype n = tag.size();
    qsizetype i = 1;
    while (i < n && !isSpace(p[i]) && p[i] != '/' && p[i] != '>')
        ++i;
    const qsizetype nameEnd = i;
    struct Attribute {
        qsizetype gap, start, nameEnd, end; // gap: the white space before it
    };
    std::vector<Attribute> attributes;
    for (;;) {
        const qsizetype gap = i;
        while (i < n && isSpace(p[i]))
            ++i;
        if (i >= n || p[i] == '/' || p[i] == '>')
            break;
        const qsizetype start = i;
        // An attribute stuck to the name or to the previous value, as in a="1"b="2", counts as
        // irregular.
        if (start == gap) {
            out += tag;
            return;
        }
        while (i < n && !isSpace(p[i]) && p[i] != '=' && p[i] != '>' && p[i] != '/')
            ++i;
        const qsizetype attributeNameEnd = i;
        while (i < n && isSpace(p[i]))
            ++i;
        // Spaces are allowed around '=', but an attribute without '=' or with an empty name sends
        // the tag out unchanged.
        if (i >= n || p[i] != '=' || attributeNameEnd == start) {
            out += tag;
            return;
        }
        ++i;
        while (i < n && isSpace(p[i]))
            ++i;
        if (i >= n || (p[i] != '"' && p[i] != '\'')) {
            out += tag;
            return;
        }
        const char quote = p[i++];
        // The value ends at the next byte equal to its opening quote; a tag cut off inside a value
        // is copied as it is.
        const void *close = std::memchr(p + i, quote, size_t(n - i));
        if (!close) {
            out += tag;
            return;
        }
        i = static_cast<const char *>(close) - p + 1;
        attributes.push_back({gap, start, attributeNameEnd, i});
    }

    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(attributes.size());
    std::vector<char> keep(attributes.size(), 0);
    bool repeated = false;
    for (size_t k = 0; k < attributes.size(); ++k) {
        const std::string_view name(p + attributes[k].start, size_t(attributes[k].nameEnd - attributes[k].start));
        const auto [it, inserted] = seen.emplace(name, k);
        // Only the first repeated name is marked, at both its first and its second occurrence, so
        // the parser still meets the duplicate and refuses it; e.g. a="1" b="2" a="3" keeps the
        // first and the third.
        if (!inserted && !repeated) {
            keep[it->second] = keep[k] = 1;
            repeated = true;
        }
        for (const QByteArray &kept : keptNames)
            if (name == std::string_view(kept.constData(), size_t(kept.size())))
                keep[k] = 1;
    }
    // The output is the '<' and name, then each kept attribute with the white space before it,
    // then the tail after the last attribute; e.g. <outline a="1" text="x" b="2"/> with text kept
    // becomes <outline text="x"/>.
    out.append(p, nameEnd);
    for (size_t k = 0; k < attributes.size(); ++k) {
        const Attribute &a = attributes[k];
        if (keep[k]) {
            out.append(p + a.gap, a.end - a.gap);
        } else {
            // Newlines keep the lines of what follows where they were.
            for (qsizetype j = a.gap; j < a.end; ++j)
                if (p[j] == '\n')
                    out.append('\n');
        }
    }
    const qsizetype tail = attributes.empty() ? nameEnd : attributes.back().end;
    out.append(p + tail, n - tail);
}

} // namespace

QNXMLAttributeFilter::QNXMLAttributeFilter(QIODevice *source, QList<QByteArray> keptNames)
    : m_source(source), m_keptNames(std::move(keptNames))
{
}

QNXMLAttributeFilter::~QNXMLAttributeFilter() = default;

bool QNXMLAttributeFilter::atEnd() const
{
    // The end comes only once the source is exhausted and every filtered byte has been handed out.
    return m_sourceDone && m_outputRead >= m_output.size();
}

qint64 QNXMLAttributeFilter::bytesAvailable() const
{
    // Filtered bytes not yet read, plus what QIODevice holds in its own buffer.
    return m_output.size() - m_outputRead + QIODevice::bytesAvailable();
}

bool QNXMLAttributeFilter::pull()
{
    if (m_sourceDone)
        return false;
    char chunk[64 * 1024];
    const qint64 n = m_source->read(chunk, sizeof chunk);
    // A read of 0 or an error ends the source; finish then flushes whatever is still pending.
    if (n <= 0) {
        m_sourceDone = true;
        finish();
        return false;
    }
    feed(chunk, n);
    return true;
}

qint64 QNXMLAttributeFilter::readData(char *data, qint64 maxSize)
{
    // Never answers 0 before the end: the parser would take it for the end.
    while (m_outputRead >= m_output.size() && !m_sourceDone)
        pull();
    // After the loop there is output unless the source is done, in which case n is 0; a chunk
    // lying wholly inside one start tag adds no output, which is why the loop may pull more than
    // once.
    const qint64 n = std::min<qint64>(maxSize, m_output.size() - m_outputRead);
    std::memcpy(data, m_output.constData() + m_outputRead, size_t(n));
    m_outputRead += n;
    // Emptied, not freed: the buffers serve every tag of the file in turn.
    if (m_outputRead >= m_output.size()) {
        m_output.resize(0);
        m_outputRead = 0;
    }
    return n;
}

QByteArray QNXMLAttributeFilter::filtered(const QByteArray &document, const QList<QByteArray> &keptNames)
{
    // Filters a whole document in memory; opening the filter Unbuffered sends every read straight
    // to readData.
    QBuffer source;
    source.setData(document);
    source.open(QIODevice::ReadOnly);
    QNXMLAttributeFilter filter(&source, keptNames);
    filter.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return filter.readAll();
}

void QNXMLAttributeFilter::finish()
{
    // Whatever is still undecided goes out as it came.
    if (m_mode == Mode::Start || m_mode == Mode::Markup || m_mode == Mode::StartTag)
        m_output += m_pending;
    m_pending.resize(0);
}

void QNXMLAttributeFilter::endStartTag()
{
    // m_equals counts '=' outside quotes, so a tag with few attributes goes out byte for byte and
    // only larger ones pay for the rewrite.
    if (m_equals <= AttributeThreshold)
        m_output += m_pending;
    else
        rewriteStartTag(m_pending, m_keptNames, m_output);
    m_pending.resize(0);
}

void QNXMLAttributeFilter::pushLast(char c)
{
    // m_last holds the last three bytes seen, oldest first, so that end marks split across chunks
    // are still found.
    m_last[0] = m_last[1];
    m_last[1] = m_last[2];
    m_last[2] = c;
}

void QNXMLAttributeFilter::enter(Mode mode)
{
    m_mode = mode;
    // Clearing the window keeps bytes from before the new mode from completing its end mark.
    m_last[0] = m_last[1] = m_last[2] = 0;
}

void QNXMLAttributeFilter::feed(const char *bytes, qint64 length)
{
    // Each handler returns where it stopped and may change m_mode, so the loop hands the rest of
    // the chunk to the new mode; Passthrough copies all that is left at once.
    qint64 i = 0;
    while (i < length) {
        switch (m_mode) {
        case Mode::Passthrough:
            m_output.append(bytes + i, length - i);
            return;
        case Mode::Start:
            i = feedStart(bytes, i, length);
            break;
        case Mode::Text:
            i = feedText(bytes, i, length);
            break;
        case Mode::Markup:
            i = feedMarkup(bytes, i);
            break;
        case Mode::StartTag:
            i = feedStartTag(bytes, i, length);
            break;
        case Mode::Comment:
        case Mode::CData:
        case Mode::Instruction:
            i = feedUpToEndMark(bytes, i, length);
            break;
        case Mode::Declaration:
            i = feedDeclaration(bytes, i);
            break;
        }
    }
}

qint64 QNXMLAttributeFilter::feedStart(const char *bytes, qint64 i, qint64 length)
{
    // Four bytes tell UTF-16 and UTF-32 (a byte order mark or zero bytes) from the rest.
    while (i < length && m_pending.size() < 4)
        m_pending.append(bytes[i++]);
    if (m_pending.size() < 4)
        return i;
    const QByteArray head = m_pending;
    m_pending.clear();
    // A zero byte among the first four, or a UTF-16 byte order mark, marks a wide encoding that
    // the byte scan cannot read, so the rest of the input passes through untouched.
    const bool wide = head.contains('\0') || head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE");
    m_mode = wide ? Mode::Passthrough : Mode::Text;
    // The four held bytes are fed again in the chosen mode before the rest of the chunk is
    // handled.
    feed(head.constData(), head.size());
    return i;
}

qint64 QNXMLAttributeFilter::feedText(const char *bytes, qint64 i, qint64 length)
{
    const void *open = std::memchr(bytes + i, '<', size_t(length - i));
    const qint64 end = open ? static_cast<const char *>(open) - bytes : length;
    m_output.append(bytes + i, end - i);
    if (!open)
        return end;
    m_pending = "<";
    m_mode = Mode::Markup;
    return end + 1;
}

qint64 QNXMLAttributeFilter::feedMarkup(const char *bytes, qint64 i)
{
    const char c = bytes[i];
    // At the second byte of markup, '/' starts an end tag and '?' an instruction, and both are
    // copied at once; an end tag has nothing to rewrite, so it is finished as text up to the next
    // '<'.
    if (m_pending.size() == 1 && c != '!') {
        m_pending.append(c);
        if (c == '/' || c == '?') {
            m_output += m_pending;
            m_pending.resize(0);
            enter(c == '/' ? Mode::Text : Mode::Instruction);
        } else {
            // Any other byte starts a start tag: a quote here opens a value, and '>' closes the
            // empty tag "<>" at once.
            m_mode = Mode::StartTag;
            m_quote = 0;
            m_equals = 0;
            if (c == '"' || c == '\'')
                m_quote = c;
            else if (c == '>') {
                endStartTag();
                m_mode = Mode::Text;
            }
        }
        return i + 1;
    }
    m_pending.append(c);
    static const QByteArray comment = "<!--";
    static const QByteArray cdata = "<![CDATA[";
    // After '!' the bytes are matched against "<!--" and "<![CDATA[" and held while they are still
    // a prefix of either.
    if (m_pending == comment || m_pending == cdata) {
        m_output += m_pending;
        enter(m_pending == comment ? Mode::Comment : Mode::CData);
        m_pending.resize(0);
        return i + 1;
    }
    if (comment.startsWith(m_pending) || cdata.startsWith(m_pending))
        return i + 1;
    // Another declaration; its last byte is read again as part of it.
    m_pending.chop(1);
    m_output += m_pending;
    m_pending.resize(0);
    enter(Mode::Declaration);
    m_quote = 0;
    m_depth = 0;
    m_inComment = false;
    // Returning i rather than i + 1 makes feedDeclaration read the byte that broke the match; e.g.
    // for "<!DOCTYPE" the output gets "<!" and the declaration starts at 'D'.
    return i;
}

qint64 QNXMLAttributeFilter::feedStartTag(const char *bytes, qint64 i, qint64 length)
{
    const qint64 from = i;
    bool closed = false;
    for (; i < length; ++i) {
        if (m_quote) {
            // Values are most of a tag's bytes: skip to the closing quote at once.
            const void *close = std::memchr(bytes + i, m_quote, size_t(length - i));
            if (!close) {
                i = length;
                break;
            }
            // i stops on the closing quote and the loop's ++i steps past it; a quote still open at
            // the end of the chunk carries over through m_quote.
            i = static_cast<const char *>(close) - bytes;
            m_quote = 0;
            continue;
        }
        const char c = bytes[i];
        if (c == '"' || c == '\'') {
            m_quote = c;
        } else if (c == '=') {
            // An '=' inside quotes never counts, so a value such as "a=b" adds nothing to the
            // count.
            ++m_equals;
        } else if (c == '>') {
            closed = true;
            ++i;
            break;
        }
    }
    // The scanned bytes, up to and including any '>', join the pending tag, which may span many
    // chunks.
    m_pending.append(bytes + from, i - from);
    if (closed) {
        endStartTag();
        m_mode = Mode::Text;
    }
    return i;
}

qint64 QNXMLAttributeFilter::feedUpToEndMark(const char *bytes, qint64 i, qint64 length)
{
    // Up to the end mark: "-->", "]]>" or "?>".
    const char *mark = m_mode == Mode::Comment ? "-->" : m_mode == Mode::CData ? "]]>" : "?>";
    // Only a '>' can end a mark, so the scan jumps from one '>' to the next.
    const void *close = std::memchr(bytes + i, '>', size_t(length - i));
    const qint64 end = close ? static_cast<const char *>(close) - bytes : length;
    m_output.append(bytes + i, end - i);
    // Up to two bytes before the '>' enter the window; when the chunk holds fewer, the earlier
    // ones are still there from the previous chunk, so a mark split across chunks is still seen.
    for (qint64 j = std::max(i, end - 2); j < end; ++j)
        pushLast(bytes[j]);
    if (!close)
        return end;
    // For "-->" and "]]>" both bytes before the '>' must match, for "?>" only the last one; e.g.
    // "a->" leaves a comment open, while "--" followed by '>' closes it.
    const bool done = mark[2] ? (m_last[1] == mark[0] && m_last[2] == mark[1]) : m_last[2] == mark[0];
    m_output.append('>');
    pushLast('>');
    if (done)
        enter(Mode::Text);
    return end + 1;
}

qint64 QNXMLAttributeFilter::feedDeclaration(const char *bytes, qint64 i)
{
    // Declarations are copied one byte at a time while comments, quotes and bracket depth are
    // tracked, so that a '>' inside any of them does not end the declaration.
    const char c = bytes[i++];
    m_output.append(c);
    if (m_inComment) {
        if (c == '>' && m_last[1] == '-' && m_last[2] == '-')
            m_inComment = false;
    } else if (m_quote) {
        if (c == m_quote)
            m_quote = 0;
    } else if (c == '"' || c == '\'') {
        m_quote = c;
    } else if (c == '[') {
        // Brackets hold a DOCTYPE's internal subset, whose own '>' marks sit at depth 1; e.g.
        // <!DOCTYPE a [<!ELEMENT a ANY>]> ends only at its last '>'.
        ++m_depth;
    } else if (c == ']') {
        --m_depth;
    } else if (c == '-' && m_last[0] == '<' && m_last[1] == '!' && m_last[2] == '-') {
        // A comment: its own opening dashes do not close it.
        m_inComment = true;
        m_last[0] = m_last[1] = m_last[2] = 0;
        return i;
    } else if (c == '>' && m_depth <= 0) {
        enter(Mode::Text);
        return i;
    }
    // Every other byte, those inside comments and quotes included, enters the window for the "<!-"
    // and "--" checks.
    pushLast(c);
    return i;
}
