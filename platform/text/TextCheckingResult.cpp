/*
 * Factory functions that build TextCheckingResult values of a given kind, filling the replacement
 * or the URL only for the kinds that carry one, plus a reader for the range inside a grammar
 * detail.
 */
#include "platform/text/TextCheckingResult.h"

namespace platform {

TextCheckingResult TextCheckingResult::spellCheckingResultWithRange(Range range)
{
    return TextCheckingResult(TextCheckingTypeSpelling, range);
}

TextCheckingResult TextCheckingResult::grammarCheckingResultWithRangeDetails(Range range, QList<QVariantMap> details)
{
    return TextCheckingResult(TextCheckingTypeGrammar, range, std::move(details));
}

TextCheckingResult TextCheckingResult::replacementResult(unsigned long long resultType, Range range, QString replacement)
{
    TextCheckingResult result(resultType, range);
    result.m_replacement = std::move(replacement);
    return result;
}

TextCheckingResult TextCheckingResult::linkCheckingResultWithRange(Range range, QUrl url)
{
    TextCheckingResult result(TextCheckingTypeLink, range);
    result.m_url = std::move(url);
    return result;
}

// Answers false when the detail has no GrammarRangeKey, or holds there a value whose type is not
// exactly platform::Range. range may be null to ask only whether a range is named; it is left
// untouched on false.
bool TextCheckingResult::grammarRangeOfDetail(const QVariantMap &detail, Range *range)
{
    const auto it = detail.constFind(GrammarRangeKey);
    if (it == detail.cend() || it.value().metaType() != QMetaType::fromType<Range>())
        return false;
    if (range)
        *range = it.value().value<Range>();
    return true;
}

} // namespace platform
