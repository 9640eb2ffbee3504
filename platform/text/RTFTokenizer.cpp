/*
 * Reads the parts of RTF that a backslash begins, for the Tokenizer whose inline next() handles
 * plain bytes and braces. readEscape looks at the byte after the backslash and picks a control
 * word, a \' hex byte or a one-character symbol; readWord reads the letters, an optional signed
 * parameter, one delimiting space, and passes over \bin's binary data. headerStart and wordName
 * are free helpers used alongside the tokenizer.
 */
#include "platform/text/RTFTokenizer.h"

#include <QChar>

#include <algorithm>
#include <cstdint>

namespace platform::rtf {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    // Valid only after isHexDigit; OR-ing 0x20 lowercases letters, so 'B' (0x42) becomes 'b' and
    // gives 11.
    return isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

} // namespace

qsizetype headerStart(QByteArrayView data)
{
    qsizetype start = 0;
    while (start < data.size() && (QChar::isSpace(uchar(data[start])) || uchar(data[start]) == 0))
        ++start;
    return data.sliced(start).startsWith("{\\rtf") ? start : -1;
}

void Tokenizer::readEscape(Token &token)
{
    const qsizetype size = m_data.size();
    if (m_pos >= size) {
        // A lone backslash ends the data.
    } else if (isAsciiLetter(m_data[m_pos])) {
        readWord(token);
    } else if (m_data[m_pos] == '\'') {
        ++m_pos;
        token.kind = Token::HexByte;
        int byte = 0;
        // At most two digits are read: "\'4g" gives digits 1 and byte 4, and "\'" alone gives
        // digits 0 and byte 0.
        while (token.digits < 2 && m_pos < size && isHexDigit(m_data[m_pos])) {
            byte = byte * 16 + hexValue(m_data[m_pos++]);
            ++token.digits;
        }
        token.byte = char(byte);
    } else {
        token.kind = Token::Symbol;
        token.byte = m_data[m_pos++];
    }
}

void Tokenizer::readWord(Token &token)
{
    const qsizetype size = m_data.size();
    token.kind = Token::Word;
    const qsizetype nameStart = m_pos;
    while (m_pos < size && isAsciiLetter(m_data[m_pos]))
        ++m_pos;
    token.name = m_data.sliced(nameStart, m_pos - nameStart);
    bool negative = false;
    // A minus counts only when a digit follows, so in "\x-y" the '-' is left to be read as text.
    if (m_pos + 1 < size && m_data[m_pos] == '-' && isAsciiDigit(m_data[m_pos + 1])) {
        negative = true;
        ++m_pos;
    }
    qint64 value = 0;
    while (m_pos < size && isAsciiDigit(m_data[m_pos])) {
        token.hasParameter = true;
        // Accumulation stops once value passes INT32_MAX, so the qint64 cannot overflow, while the
        // remaining digits are still consumed; "\fs99999999999" ends up as INT32_MAX after the
        // clamp.
        if (value <= INT32_MAX)
            value = value * 10 + (m_data[m_pos] - '0');
        ++m_pos;
    }
    if (negative)
        value = -value;
    token.parameter = int(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
    // A single space after a control word is its delimiter and belongs to it; any further spaces
    // are text.
    if (m_pos < size && m_data[m_pos] == ' ')
        ++m_pos;
    // Binary data follows \bin: passed over whatever the destination.
    if (token.name == "bin" && token.hasParameter && token.parameter > 0)
        m_pos += std::min<qsizetype>(token.parameter, size - m_pos);
}

QByteArray wordName(QByteArrayView name)
{
    return name.size() <= 32 ? QByteArray::fromRawData(name.data(), name.size()) : QByteArray("?");
}

} // namespace platform::rtf
