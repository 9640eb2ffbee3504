#pragma once

#include "platform/text/StringEncoding.h"

#include <QString>

#include <memory>

namespace platform {

// Decodes text handed in pieces, carrying the converter's state across them
// so a character split between two pieces decodes whole. As strict as
// TextEncodings::decode: after the first invalid byte it has an error and
// decodes nothing more. A leading byte order mark of a Unicode form is dropped.
class TextDecoder {
public:
    explicit TextDecoder(StringEncoding encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // False for an encoding the program cannot convert.
    bool isValid() const { return m_state != nullptr; }
    bool hasError() const { return m_error; }
    // The text of the next piece; last is true for the final one, where a
    // character left incomplete is an error.
    QString decode(const char *bytes, qsizetype size, bool last);

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_error = false;
    bool m_atStart = true;
    bool m_unicodeForm = false;
};

} // namespace platform
