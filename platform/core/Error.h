#pragma once

#include <QString>
#include <QVariantMap>

#include <utility>

namespace platform {

inline const QString CocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline const QString XMLParserErrorDomain = QStringLiteral("NSXMLParserErrorDomain");

inline const QString LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString LocalizedFailureReasonErrorKey = QStringLiteral("NSLocalizedFailureReason");
inline const QString FilePathErrorKey = QStringLiteral("NSFilePath");

// Codes of the Cocoa error domain that files report.
enum CocoaErrorCode : qint64 {
    FileNoSuchFileError = 4,
    FileReadUnknownError = 256,
    FileReadNoPermissionError = 257,
    FileReadCorruptFileError = 259,
    FileReadNoSuchFileError = 260,
    FileReadInapplicableStringEncodingError = 261,
    FileReadUnsupportedSchemeError = 262,
    FileWriteUnknownError = 512,
    FileWriteNoPermissionError = 513,
    FileWriteInapplicableStringEncodingError = 517,
    FileWriteOutOfSpaceError = 640,
    FileWriteVolumeReadOnlyError = 642,
    FormattingError = 2048,
    UserCancelledError = 3072,
};

// A failure that ordinary input can cause: a domain, a code and details.
struct Error {
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    QString localizedDescription() const { return userInfo.value(LocalizedDescriptionKey).toString(); }
    bool operator==(const Error &) const = default;
};

// Why it failed, in the error's own words: its failure reason, else its description; empty
// when it gives neither, for each reader to say in words of its own.
inline QString reasonGiven(const Error &error)
{
    const QString reason = error.userInfo.value(LocalizedFailureReasonErrorKey).toString();
    return reason.isEmpty() ? error.localizedDescription() : reason;
}

// An error of the Cocoa domain, with its details or naming the file it concerns.
inline Error cocoaError(qint64 code, QVariantMap userInfo = {})
{
    return Error{CocoaErrorDomain, code, std::move(userInfo)};
}

inline Error cocoaError(qint64 code, const QString &path)
{
    Error error{CocoaErrorDomain, code, {}};
    if (!path.isEmpty())
        error.userInfo.insert(FilePathErrorKey, path);
    return error;
}

} // namespace platform
