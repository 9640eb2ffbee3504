#pragma once

#include "platform/core/Error.h"
#include "platform/text/StringEncoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

// Text in the platform's string encodings, converted through ICU. Decoding
// and encoding are strict: a byte sequence that is not valid in the encoding,
// or a character the encoding cannot hold, fails instead of being replaced.
class TextEncodings {
public:
    // Every encoding the program can convert, in the platform's order
    // (Unicode forms first, then by script); numbers as menus store them.
    static const QList<StringEncoding> &availableStringEncodings();
    static bool isAvailable(StringEncoding encoding);
    // "Unicode (UTF-8)", "Western (Mac OS Roman)", ...; empty for an unknown number.
    static QString localizedNameOfStringEncoding(StringEncoding encoding);

    // A leading byte order mark of the encoding is dropped.
    static std::optional<QString> decode(const QByteArray &bytes, StringEncoding encoding);
    static std::optional<QByteArray> encode(const QString &text, StringEncoding encoding);
    static bool canBeConvertedToEncoding(const QString &text, StringEncoding encoding);

    // A byte order mark; else the encoding the first bytes declare (an XML
    // declaration, an HTML meta charset) when the text decodes under it; else
    // strictly valid UTF-8; else the statistical detector over the first
    // 64 KiB, given the declaration as a hint, when it is confident enough and
    // the whole text then decodes; else, unsure, the first of `preferred` that
    // decodes the text (never a UTF-16 or UTF-32 form, which without its mark
    // reads almost any bytes), then Windows Latin 1 when the text decodes under
    // it; nothing otherwise. A Latin alphabet guessed from fewer than
    // DetectionEvidenceFloor bytes outside ASCII counts as unsure.
    static std::optional<StringEncoding> detect(const QByteArray &bytes);
    // The same, handing back the text decoded on the way when there is one.
    static std::optional<StringEncoding> detect(const QByteArray &bytes, std::optional<QString> *decoded,
                                                const QList<StringEncoding> &preferred = {});
    static constexpr qsizetype DetectionWindow = 64 * 1024;
    static constexpr int DetectionConfidenceFloor = 25;
    static constexpr qsizetype DetectionEvidenceFloor = 16;
    // Declarations are looked for in this many first bytes.
    static constexpr qsizetype DeclarationWindow = 1024;

    // Bytes decoded strictly; on failure the error gets code 261.
    static std::optional<QString> decode(const QByteArray &bytes, StringEncoding encoding, Error *error);

    // The encoding of an ICU or IANA charset name, if it is one of ours.
    static std::optional<StringEncoding> encodingForCharsetName(const QString &name);
};

} // namespace platform
