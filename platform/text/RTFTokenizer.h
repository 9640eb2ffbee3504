#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace platform::rtf {

// Where the data's "{\rtf" begins, after the white space and zeros that may come first; -1
// when it does not begin so.
qsizetype headerStart(QByteArrayView data);

// What RTF's bytes say, one piece at a time. The parser and the scan that bounds what a
// file costs read through the same tokenizer, so that a spelling one of them reads another
// way cannot slip past the other.
struct Token {
    enum Kind {
        End,
        GroupOpen,
        GroupClose,
        Word,   // \name with its parameter
        HexByte, // \' and the hex digits that follow it, none to two
        Symbol, // \ and another character
        Text,   // any other byte (line ends in the data are no text and are passed over)
    };
    Kind kind = End;
    QByteArrayView name; // Word
    bool hasParameter = false;
    int parameter = 0;
    int digits = 0; // HexByte: how many hex digits there were
    char byte = 0;  // HexByte: their value; Symbol: the character; Text: the byte
};

class Tokenizer {
public:
    Tokenizer(QByteArrayView data, qsizetype from) : m_data(data), m_pos(from) {}

    // Plain bytes and braces, most of what a file holds, are read here, where the callers'
    // loops can inline them; what a backslash begins is read out of line.
    Token next()
    {
        const qsizetype size = m_data.size();
        Token token;
        while (m_pos < size && (m_data[m_pos] == '\r' || m_data[m_pos] == '\n'))
            ++m_pos;
        if (m_pos >= size)
            return token;
        const char c = m_data[m_pos++];
        if (c == '{') {
            token.kind = Token::GroupOpen;
        } else if (c == '}') {
            token.kind = Token::GroupClose;
        } else if (c != '\\') {
            token.kind = Token::Text;
            token.byte = c;
        } else {
            readEscape(token);
        }
        return token;
    }

private:
    void readEscape(Token &token);
    void readWord(Token &token);

    QByteArrayView m_data;
    qsizetype m_pos;
};

// A control word's name as the word table knows it; longer names than any real control
// word are unknown words. Shares the data's bytes, which must outlive it.
QByteArray wordName(QByteArrayView name);

} // namespace platform::rtf
