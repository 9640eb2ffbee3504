#pragma once

#include "platform/core/Range.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace platform {

// Kinds of text checking results (bit values, so sets of kinds can be asked for).
enum TextCheckingType : unsigned long long {
    TextCheckingTypeOrthography = 1ULL << 0,
    TextCheckingTypeSpelling = 1ULL << 1,
    TextCheckingTypeGrammar = 1ULL << 2,
    TextCheckingTypeDate = 1ULL << 3,
    TextCheckingTypeAddress = 1ULL << 4,
    TextCheckingTypeLink = 1ULL << 5,
    TextCheckingTypeQuote = 1ULL << 6,
    TextCheckingTypeDash = 1ULL << 7,
    TextCheckingTypeReplacement = 1ULL << 8,
    TextCheckingTypeCorrection = 1ULL << 9,
};

// Keys of a grammar detail. The range is a platform::Range inside the
// result's range (relative to its location); corrections a QStringList.
inline const QString GrammarRangeKey = QStringLiteral("NSGrammarRange");
inline const QString GrammarUserDescriptionKey = QStringLiteral("NSGrammarUserDescription");
inline const QString GrammarCorrectionsKey = QStringLiteral("NSGrammarCorrections");

// One finding of a spelling or grammar check: its kind, the range of the
// checked text it covers and, for grammar, one detail per problem found.
// A plain value.
class TextCheckingResult {
public:
    TextCheckingResult() = default;
    TextCheckingResult(unsigned long long resultType, Range range, QList<QVariantMap> grammarDetails = {})
        : m_type(resultType), m_range(range), m_grammarDetails(std::move(grammarDetails))
    {
    }

    static TextCheckingResult spellCheckingResultWithRange(Range range);
    static TextCheckingResult grammarCheckingResultWithRangeDetails(Range range, QList<QVariantMap> details);
    // A substitution (quote, dash, replacement): the range becomes the string.
    static TextCheckingResult replacementResult(unsigned long long resultType, Range range, QString replacement);
    static TextCheckingResult linkCheckingResultWithRange(Range range, QUrl url);

    unsigned long long resultType() const { return m_type; }
    Range range() const { return m_range; }
    const QList<QVariantMap> &grammarDetails() const { return m_grammarDetails; }
    // What the range becomes; null for results that replace nothing.
    const QString &replacementString() const { return m_replacement; }
    const QUrl &url() const { return m_url; }

    // The range a detail names (GrammarRangeKey), when it names one.
    static bool grammarRangeOfDetail(const QVariantMap &detail, Range *range);

    bool operator==(const TextCheckingResult &other) const = default;

private:
    unsigned long long m_type = 0;
    Range m_range;
    QList<QVariantMap> m_grammarDetails;
    QString m_replacement;
    QUrl m_url;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::TextCheckingResult)
