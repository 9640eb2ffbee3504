/*
 * Builds a new attributed string from a batch of edits in two passes over the edits. The first
 * pass checks every range, the order of the ranges and the attribute values, and it sums the net
 * change in length. The second pass copies the untouched stretches with their runs, splices in
 * replacement text with inherited attributes, and collects (length, attributes) pieces for
 * fromRuns. Both the copied position and the run iterator only move forward, which is why the
 * first pass rejects edits whose ranges are out of order or overlap.
 */
#include "platform/text/AttributedStringEdits.h"

#include "platform/archive/ArchivedValueEquality.h"
#include "platform/core/Exception.h"

#include <algorithm>

namespace platform {

AttributedString attributedStringByApplyingEdits(const AttributedString &string,
                                                 const QList<AttributedStringEdit> &edits)
{
    const QString &text = string.string();
    const qsizetype length = text.size();
    qsizetype previousEnd = 0;
    qsizetype grown = 0;
    for (const AttributedStringEdit &edit : edits) {
        const Range r = edit.range;
        // The bound is written as length - location so the sum cannot overflow: with length 5, {3,
        // 2} passes and {3, 3} throws.
        if (r.location < 0 || r.length < 0 || r.location > length || r.length > length - r.location)
            throw Exception(RangeException, QStringLiteral("applying edits: range {%1, %2} out of bounds; string length %3")
                                                .arg(r.location)
                                                .arg(r.length)
                                                .arg(length));
        // Ranges that touch are accepted, such as {0, 2} followed by {2, 1}; only a start before
        // the previous range's end is rejected.
        if (r.location < previousEnd)
            throw Exception(InvalidArgumentException, QStringLiteral("applying edits: ranges out of order or overlapping"));
        if (!edit.attributeName.isEmpty() && !edit.attributeValue.isValid())
            throw Exception(InvalidArgumentException,
                            QStringLiteral("applying edits: nil value for %1").arg(edit.attributeName));
        previousEnd = r.end();
        if (!edit.keepsText)
            grown += edit.text.size() - r.length;
    }
    // An empty batch returns the input unchanged, and an invalid batch has already thrown before
    // this point.
    if (edits.isEmpty())
        return string;

    const QList<AttributedString::Run> runs = string.runs();
    // The run holding position (runs cover the string without gaps).
    auto runAt = [&](qsizetype position) {
        // upper_bound finds the first run that starts after position, so the run before it holds
        // position.
        return std::upper_bound(runs.cbegin(), runs.cend(), position,
                                [](qsizetype at, const AttributedString::Run &run) { return at < run.range.location; })
               - 1;
    };

    QString result;
    // grown is negative when the edits shrink the text, so it is clamped and the reserve never
    // drops below the original length.
    result.reserve(length + std::max<qsizetype>(grown, 0));
    QList<QPair<qsizetype, AttributedString::Attributes>> pieces;
    pieces.reserve(runs.size() + 2 * edits.size());
    qsizetype copied = 0; // the string is handled up to here
    auto run = runs.cbegin();
    // The string's [copied, end) with its runs, the attribute of `edit` added when given.
    auto copyTo = [&](qsizetype end, const AttributedStringEdit *edit) {
        if (end <= copied)
            return;
        result.append(QStringView(text).mid(copied, end - copied));
        while (copied < end) {
            // A replaced range can move copied past several runs, so runs that end at or before
            // copied are skipped here.
            while (run->range.end() <= copied)
                ++run;
            // With copied 3, end 10 and the run covering [0, 5), take is 2; the next pass of the
            // loop moves on to the following run.
            const qsizetype take = std::min<qsizetype>(end, run->range.end()) - copied;
            pieces.append({take, run->attributes});
            if (edit)
                pieces.last().second.insert(edit->attributeName, edit->attributeValue);
            copied += take;
        }
    };
    for (const AttributedStringEdit &edit : edits) {
        const Range r = edit.range;
        copyTo(r.location, nullptr);
        const bool adds = !edit.attributeName.isEmpty();
        // addAttribute leaves the runs alone when all of them already carry an equal value.
        auto carries = [&](const AttributedString::Attributes &a) {
            const auto found = a.constFind(edit.attributeName);
            return found != a.cend() && archivedValuesEqual(*found, edit.attributeValue);
        };
        if (edit.keepsText) {
            bool all = true;
            // The attribute is merged only when some run in the range lacks an equal value;
            // otherwise the runs are copied as they are.
            if (adds && r.length > 0)
                for (auto it = runAt(r.location); it != runs.cend() && it->range.location < r.end() && all; ++it)
                    all = carries(it->attributes);
            copyTo(r.end(), adds && !all ? &edit : nullptr);
            continue;
        }
        if (!edit.text.isEmpty()) {
            // The attributes replaceCharactersInRange gives new characters.
            AttributedString::Attributes inherited;
            if (length > 0)
                inherited = runAt(r.length > 0 ? r.location : std::max<qsizetype>(r.location - 1, 0))->attributes;
            if (adds && !carries(inherited))
                inherited.insert(edit.attributeName, edit.attributeValue);
            result.append(edit.text);
            pieces.append({edit.text.size(), inherited});
        }
        // The replaced characters are skipped here; the inner loop of copyTo moves the run
        // iterator forward to match.
        copied = r.end();
    }
    // This copies the text after the last edit.
    copyTo(length, nullptr);
    return AttributedString::fromRuns(result, pieces);
}

} // namespace platform
