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
