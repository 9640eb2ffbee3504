#pragma once

#include "platform/core/Error.h"
#include "platform/text/AttributedString.h"

#include <QByteArray>
#include <QVariantMap>

// Word processing documents (docx): the package is built in memory and
// handed back whole, for the atomic writer to put on disk.
class WLWordWriter {
public:
    // The rich text, one paragraph per line, with the document attributes
    // (title, authors, subject, keywords, comment, company, copyright) as
    // the package's properties. Empty data, with *error set, on failure.
    static QByteArray documentData(const platform::AttributedString &string, const QVariantMap &documentAttributes,
                                   platform::Error *error);
    // Text as XML 1.0 character data: characters XML forbids are dropped.
    static QString escapeXML(const QString &text);
};
