/*
 * Stores text as a QString with a list of pieces, each a length and an attribute dictionary, plus
 * m_starts, which holds the start of each piece for binary search by position. Queries find the
 * run that holds a position with runIndexAt and read its dictionary. Edits use splitAt at both
 * ends of the range so that run boundaries fall there, then change or replace the runs in between.
 * mergeRunsAround then drops empty runs, joins equal neighbours near the edit and brings m_starts
 * back to one entry per run. Every public call must leave the runs in that normal form, because
 * equality, substrings and the read-only checks before edits depend on it.
 */
#include "platform/text/AttributedString.h"

#include "platform/archive/ArchivedValueEquality.h"
#include "platform/core/Exception.h"
#include "platform/text/TextCodings.h"

#include <QDebug>

#include <algorithm>
#include <ostream>

namespace platform {

namespace {
// The archive codings come with the text types.
[[maybe_unused]] const bool textCodingsRegistered = (registerTextCodings(), true);
} // namespace

namespace {

// Names the caller and the offending range in the message and always throws, so the check methods
// have nothing to do after calling it.
[[noreturn]] void raiseRange(const char *what, Range range, qsizetype length)
{
    throw Exception(RangeException, QStringLiteral("%1: range {%2, %3} out of bounds; string length %4")
                                        .arg(QString::fromLatin1(what))
                                        .arg(range.location)
                                        .arg(range.length)
                                        .arg(length));
}

// Pieces of one text mostly share their dictionaries; sharing is equality.
bool sameAttributes(const AttributedString::Attributes &a, const AttributedString::Attributes &b)
{
    // When both maps share data, the shortcut avoids a deep comparison; otherwise
    // archivedMapsEqual compares the values as they would be archived.
    return a.isSharedWith(b) || archivedMapsEqual(a, b);
}

// Whether test holds for the attributes of every run that range touches.
// Read only: a change that would change nothing neither splits, merges nor
// copies the runs of a text whose runs are shared.
template <class Pieces, class Test>
bool everyRunIn(const Pieces &runs, const QList<qsizetype> &starts, Range range, Test test)
{
    // upper_bound finds the first run starting after location, and the run before it holds
    // location: with starts {0, 3, 7} and location 5 it points at 7, so i becomes 1.
    auto it = std::upper_bound(starts.cbegin(), starts.cend(), range.location);
    // Every start is 0 or later and location is at least 0, so the iterator can only be begin when
    // the text has no runs; i is then 0, the loop is skipped and the answer is true.
    qsizetype i = it == starts.cbegin() ? 0 : (it - starts.cbegin()) - 1;
    for (; i < runs.size() && starts.at(i) < range.end(); ++i) {
        if (!test(runs.at(i).attributes))
            return false;
    }
    return true;
}

} // namespace

bool AttributedString::Piece::operator==(const Piece &other) const
{
    // Lengths are compared with no start positions, so two piece lists are equal only if their cut
    // points match. The normal form makes that hold for equal texts.
    return length == other.length && archivedMapsEqual(attributes, other.attributes);
}

bool AttributedString::Run::operator==(const Run &other) const
{
    return range == other.range && archivedMapsEqual(attributes, other.attributes);
}

AttributedString::AttributedString(const QString &string, const Attributes &attributes) : m_string(string)
{
    // An empty string gets no run at all, which keeps the rule that no run is empty.
    if (!m_string.isEmpty())
        m_runs.append(Piece{m_string.size(), attributes});
    rebuildStarts();
}

AttributedString AttributedString::fromRuns(const QString &string, const QList<QPair<qsizetype, Attributes>> &runs)
{
    AttributedString result;
    result.m_string = string;
    qsizetype total = 0;
    for (const auto &run : runs) {
        // The check compares against the length still left rather than adding first, so a huge
        // length is rejected without overflowing total. A negative length is rejected too.
        if (run.first < 0 || run.first > string.size() - total)
            throw Exception(InvalidArgumentException, QStringLiteral("attribute runs do not match the string length"));
        total += run.first;
        // Zero-length pieces are accepted but not stored.
        if (run.first > 0)
            result.m_runs.append(Piece{run.first, run.second});
    }
    // Catches lists that fall short of the string's length; the check above catches lists that run
    // past it.
    if (total != string.size())
        throw Exception(InvalidArgumentException, QStringLiteral("attribute runs do not match the string length"));
    // Joins equal neighbours and rebuilds m_starts. For example, "abcde" built from (2, A), (0,
    // B), (3, A) becomes a single run A of length 5.
    result.mergeRuns();
    return result;
}

void AttributedString::checkRange(Range range, const char *what) const
{
    // The check is written as length > size - location so that location + length cannot overflow.
    // An empty range at location == size passes.
    if (range.location < 0 || range.length < 0 || range.location > m_string.size()
        || range.length > m_string.size() - range.location)
        raiseRange(what, range, m_string.size());
}

void AttributedString::checkIndex(qsizetype index, const char *what) const
{
    // Unlike checkRange, the index must name an actual character, so index == size fails.
    if (index < 0 || index >= m_string.size())
        raiseRange(what, Range(index, 1), m_string.size());
}

// With starts {0, 3, 7} and a size of 10, position 7 gives run 2 starting at 7. Position 10, or
// any position in an empty text, gives (m_runs.size(), size), which callers treat as the end.
qsizetype AttributedString::runIndexAt(qsizetype position, qsizetype *runStart) const
{
    // The last run starting at or before position.
    const auto it = std::upper_bound(m_starts.cbegin(), m_starts.cend(), position);
    if (it == m_starts.cbegin() || position >= m_string.size()) {
        *runStart = m_string.size();
        return m_runs.size();
    }
    const qsizetype i = (it - m_starts.cbegin()) - 1;
    *runStart = m_starts[i];
    return i;
}

void AttributedString::rebuildStarts()
{
    // Prefix sums of the lengths: lengths {3, 4, 3} give starts {0, 3, 7}.
    m_starts.resize(m_runs.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        m_starts[i] = start;
        start += m_runs[i].length;
    }
}

qsizetype AttributedString::splitAt(qsizetype position)
{
    qsizetype start = 0;
    const qsizetype i = runIndexAt(position, &start);
    // If position is already a boundary or is the end, nothing is split.
    if (i == m_runs.size() || start == position)
        return i;
    // A run starting at 3 with length 4, split at 5, keeps length 2, and a tail of length 2 that
    // starts at 5 is inserted after it. Both halves carry the same dictionary until
    // mergeRunsAround joins them again.
    Piece tail{m_runs[i].length - (position - start), m_runs[i].attributes};
    m_runs[i].length = position - start;
    m_runs.insert(i + 1, tail);
    // Inserting the start keeps m_starts one entry per run, so a second splitAt in the same edit
    // can still search it.
    m_starts.insert(i + 1, position);
    return i + 1;
}

void AttributedString::mergeRunsAround(qsizetype from, qsizetype to)
{
    // Runs outside [from - 1, to] were already in normal form, so only this
    // window can hold empty runs or equal neighbours. Keeping the work to the
    // window makes appending piece by piece cost the pieces, not the whole text.
    const qsizetype lo = std::max<qsizetype>(0, from - 1);
    // hi reaches one past to because the run just after the window may now equal the last run in
    // the window.
    const qsizetype hi = std::min<qsizetype>(m_runs.size(), to + 1);
    // While the starts still stand one to a run (an edit of attributes, or as many runs
    // replaced), the runs after the window keep theirs unless the window's length changed:
    // an edit run by run then costs its window, not the whole text.
    const bool inStep = m_starts.size() == m_runs.size();
    // This records where the first run after the window started before the merge, so any shift can
    // be measured against it later.
    const qsizetype nextStart = inStep && hi < m_runs.size() ? m_starts[hi] : -1;
    qsizetype out = lo;
    for (qsizetype i = lo; i < hi; ++i) {
        if (m_runs[i].length == 0)
            continue;
        // The test out > lo keeps run lo as the first survivor; it and run lo - 1 lie outside the
        // window and were already distinct.
        if (out > lo && sameAttributes(m_runs[out - 1].attributes, m_runs[i].attributes)) {
            m_runs[out - 1].length += m_runs[i].length;
        } else {
            // The window is compacted in place. out never passes i, so each move goes backwards.
            if (out != i)
                m_runs[out] = std::move(m_runs[i]);
            ++out;
        }
    }
    if (out < hi)
        m_runs.remove(out, hi - out);
    // Starts before lo are unchanged; those from lo on move with the edit.
    qsizetype start = lo > 0 ? m_starts[lo - 1] + m_runs[lo - 1].length : 0;
    if (inStep) {
        if (out < hi)
            m_starts.remove(out, hi - out);
        for (qsizetype i = lo; i < out; ++i) {
            m_starts[i] = start;
            start += m_runs[i].length;
        }
        // Example: runs A5 and B5 have starts {0, 5}. Replacing two characters at 1 with three A
        // characters merges the window into A6, and B's start shifts by 1, from 5 to 6.
        if (nextStart >= 0 && start != nextStart) {
            const qsizetype shift = start - nextStart;
            for (qsizetype i = out; i < m_starts.size(); ++i)
                m_starts[i] += shift;
        }
        return;
    }
    // The run count changed, as when replaceCharactersInRange swaps in a different number of runs,
    // so m_starts is resized and refilled from lo to the end.
    m_starts.resize(m_runs.size());
    for (qsizetype i = lo; i < m_runs.size(); ++i) {
        m_starts[i] = start;
        start += m_runs[i].length;
    }
}

void AttributedString::mergeRuns()
{
    // Builds a new list over the whole text; fromRuns uses it when the pieces arrive in no known
    // form.
    QList<Piece> merged;
    merged.reserve(m_runs.size());
    for (auto &run : m_runs) {
        if (run.length == 0)
            continue;
        if (!merged.isEmpty() && sameAttributes(merged.last().attributes, run.attributes))
            merged.last().length += run.length;
        else
            merged.append(std::move(run));
    }
    m_runs = std::move(merged);
    rebuildStarts();
}

AttributedString::Attributes AttributedString::attributesAtIndex(qsizetype index, Range *effectiveRange) const
{
    checkIndex(index, "attributesAtIndex");
    qsizetype start = 0;
    const qsizetype i = runIndexAt(index, &start);
    if (effectiveRange)
        *effectiveRange = Range(start, m_runs[i].length);
    return m_runs[i].attributes;
}

AttributedString::Attributes AttributedString::attributesAtIndex(qsizetype index, Range *effectiveRange,
                                                                 Range rangeLimit) const
{
    checkRange(rangeLimit, "attributesAtIndex");
    Range run;
    Attributes result = attributesAtIndex(index, &run);
    if (effectiveRange) {
        const qsizetype from = std::max<qsizetype>(run.location, rangeLimit.location);
        // If index lies outside rangeLimit, from can pass to, and the clamp below then yields an
        // empty range.
        const qsizetype to = std::min<qsizetype>(run.end(), rangeLimit.end());
        *effectiveRange = Range(from, std::max<qsizetype>(0, to - from));
    }
    return result;
}

QVariant AttributedString::attributeAtIndex(const QString &name, qsizetype index, Range *effectiveRange) const
{
    return attributeAtIndex(name, index, effectiveRange, fullRange());
}

QVariant AttributedString::attributeAtIndex(const QString &name, qsizetype index, Range *effectiveRange,
                                            Range rangeLimit) const
{
    checkIndex(index, "attributeAtIndex");
    checkRange(rangeLimit, "attributeAtIndex");
    qsizetype start = 0;
    const qsizetype i = runIndexAt(index, &start);
    // An absent name reads as an invalid QVariant, so runs that lack the attribute match one
    // another.
    const QVariant value = m_runs[i].attributes.value(name);
    if (effectiveRange) {
        qsizetype from = start;
        qsizetype to = start + m_runs[i].length;
        // The search grows the run outward while neighbours hold an equal value and the limit is
        // not yet reached. With runs {x=1}(3), {x=1,y}(2), {x=2}(4) and index 4, name x gives the
        // range {0, 5}.
        for (qsizetype j = i - 1; j >= 0 && from > rangeLimit.location; --j) {
            if (!archivedValuesEqual(m_runs[j].attributes.value(name), value))
                break;
            from -= m_runs[j].length;
        }
        for (qsizetype j = i + 1; j < m_runs.size() && to < rangeLimit.end(); ++j) {
            if (!archivedValuesEqual(m_runs[j].attributes.value(name), value))
                break;
            to += m_runs[j].length;
        }
        from = std::max<qsizetype>(from, rangeLimit.location);
        to = std::min<qsizetype>(to, rangeLimit.end());
        *effectiveRange = Range(from, std::max<qsizetype>(0, to - from));
    }
    return value;
}

QList<AttributedString::Run> AttributedString::runs() const
{
    QList<Run> result;
    result.reserve(m_runs.size());
    qsizetype start = 0;
    for (const auto &run : m_runs) {
        // Starts are added up from the lengths rather than read from m_starts.
        result.append(Run{Range(start, run.length), run.attributes});
        start += run.length;
    }
    return result;
}

void AttributedString::enumerateAttributes(Range range,
                                           const std::function<void(const Attributes &, Range, bool *)> &fn) const
{
    checkRange(range, "enumerateAttributes");
    qsizetype start = 0;
    bool stop = false;
    // An empty range at the end of the text gets m_runs.size() here, so fn is never called.
    for (qsizetype i = runIndexAt(range.location, &start); i < m_runs.size(); ++i) {
        const auto &run = m_runs[i];
        const qsizetype end = start + run.length;
        const qsizetype from = std::max<qsizetype>(start, range.location);
        const qsizetype to = std::min<qsizetype>(end, range.end());
        // The intersection skips overlaps of zero width, so an empty range inside a run calls
        // nothing.
        if (from < to) {
            fn(run.attributes, Range(from, to - from), &stop);
            if (stop)
                return;
        }
        // The walk stops at the run that reaches the range's end instead of going on to the end of
        // the text.
        if (end >= range.end())
            return;
        start = end;
    }
}

void AttributedString::enumerateAttribute(const QString &name, Range range,
                                          const std::function<void(const QVariant &, Range, bool *)> &fn) const
{
    checkRange(range, "enumerateAttribute");
    // One pass over the runs, joining neighbours whose values are equal.
    QVariant current;
    qsizetype stretchStart = range.location;
    bool open = false;
    bool stop = false;
    qsizetype start = 0;
    for (qsizetype i = runIndexAt(range.location, &start); i < m_runs.size(); ++i) {
        const auto &run = m_runs[i];
        const qsizetype end = start + run.length;
        const qsizetype from = std::max<qsizetype>(start, range.location);
        const qsizetype to = std::min<qsizetype>(end, range.end());
        if (from < to) {
            const QVariant value = run.attributes.value(name);
            if (!open) {
                current = value;
                stretchStart = from;
                open = true;
            } else if (!archivedValuesEqual(current, value)) {
                fn(current, Range(stretchStart, from - stretchStart), &stop);
                if (stop)
                    return;
                current = value;
                stretchStart = from;
            }
        }
        if (end >= range.end())
            break;
        start = end;
    }
    if (open)
        fn(current, Range(stretchStart, range.end() - stretchStart), &stop);
}

AttributedString AttributedString::attributedSubstringFromRange(Range range) const
{
    checkRange(range, "attributedSubstringFromRange");
    AttributedString result;
    result.m_string = m_string.mid(range.location, range.length);
    // Neighbouring runs in this text already differ and clipping does not change that, so the
    // pieces need no merge, only rebuilt starts.
    enumerateAttributes(range, [&](const Attributes &attributes, Range run, bool *) {
        result.m_runs.append(Piece{run.length, attributes});
    });
    result.rebuildStarts();
    return result;
}

void AttributedString::transformAttributes(Range range, const std::function<void(Attributes &)> &fn)
{
    // An empty range returns before any split, so it never cuts a run.
    if (range.length == 0)
        return;
    // location is split first. The later split at end inserts only after first, so first stays
    // valid and [first, last) covers exactly the range.
    const qsizetype first = splitAt(range.location);
    const qsizetype last = splitAt(range.end());
    for (qsizetype i = first; i < last; ++i)
        fn(m_runs[i].attributes);
    mergeRunsAround(first, last);
}

void AttributedString::setAttributes(const Attributes &attributes, Range range)
{
    checkRange(range, "setAttributes");
    transformAttributes(range, [&](Attributes &a) { a = attributes; });
}

void AttributedString::addAttribute(const QString &name, const QVariant &value, Range range)
{
    checkRange(range, "addAttribute");
    if (!value.isValid())
        throw Exception(InvalidArgumentException, QStringLiteral("addAttribute: nil value for %1").arg(name));
    // The whole change is skipped when every touched run already holds an equal value, with the
    // same reasoning as everyRunIn.
    if (!everyRunIn(m_runs, m_starts, range, [&](const Attributes &a) {
            const auto found = a.constFind(name);
            return found != a.cend() && archivedValuesEqual(*found, value);
        }))
        transformAttributes(range, [&](Attributes &a) { a.insert(name, value); });
}

void AttributedString::addAttributes(const Attributes &attributes, Range range)
{
    checkRange(range, "addAttributes");
    transformAttributes(range, [&](Attributes &a) {
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            a.insert(it.key(), it.value());
    });
}

void AttributedString::removeAttribute(const QString &name, Range range)
{
    checkRange(range, "removeAttribute");
    // As in addAttribute, runs are only split when some touched run actually holds the name.
    if (!everyRunIn(m_runs, m_starts, range, [&](const Attributes &a) { return !a.contains(name); }))
        transformAttributes(range, [&](Attributes &a) { a.remove(name); });
}

void AttributedString::replaceCharactersInRange(Range range, const QString &string)
{
    checkRange(range, "replaceCharactersInRange");
    Attributes inherited;
    // An empty text has no runs to inherit from, so the new characters start with no attributes.
    if (!m_string.isEmpty()) {
        if (range.length > 0)
            inherited = attributesAtIndex(range.location);
        else if (range.location > 0)
            inherited = attributesAtIndex(range.location - 1);
        else
            inherited = attributesAtIndex(0);
    }
    replaceCharactersInRange(range, AttributedString(string, inherited));
}

void AttributedString::replaceCharactersInRange(Range range, const AttributedString &string)
{
    checkRange(range, "replaceCharactersInRange");
    // The copy is needed because splitAt on *this would otherwise cut the runs of an argument that
    // is *this while they are being read.
    const AttributedString replacement = string; // the argument may be *this
    const qsizetype first = splitAt(range.location);
    const qsizetype last = splitAt(range.end());
    const qsizetype added = replacement.m_runs.size();
    // Appending at the end makes both splits return m_runs.size(), so the runs are simply added
    // on.
    if (first == m_runs.size() && last == first) {
        m_runs.append(replacement.m_runs);
    } else {
        m_runs.remove(first, last - first);
        // Empty placeholders are inserted and then overwritten by the copy loop.
        m_runs.insert(first, added, Piece{});
        for (qsizetype i = 0; i < added; ++i)
            m_runs[first + i] = replacement.m_runs[i];
    }
    if (range.location == m_string.size())
        m_string.append(replacement.m_string);
    else
        m_string.replace(range.location, range.length, replacement.m_string);
    // The window holds the new runs. The count may differ from the runs removed, in which case
    // mergeRunsAround refills m_starts from the window onward.
    mergeRunsAround(first, first + added);
}

void AttributedString::deleteCharactersInRange(Range range)
{
    // An empty AttributedString has no runs, so the range's runs are removed and none are added.
    replaceCharactersInRange(range, AttributedString());
}

void AttributedString::insertAttributedString(const AttributedString &string, qsizetype index)
{
    replaceCharactersInRange(Range(index, 0), string);
}

void AttributedString::appendAttributedString(const AttributedString &string)
{
    replaceCharactersInRange(Range(m_string.size(), 0), string);
}

void AttributedString::appendString(const QString &string)
{
    // An empty range at the end takes the path of the character before it, so the appended text
    // carries the last character's attributes.
    replaceCharactersInRange(Range(m_string.size(), 0), string);
}

Range AttributedString::paragraphRangeForRange(Range range) const
{
    checkRange(range, "paragraphRangeForRange");
    qsizetype start = range.location;
    // The LF of a CR LF pair ends the paragraph before it.
    if (start > 0 && start < m_string.size() && m_string[start] == u'\n' && m_string[start - 1] == u'\r')
        --start;
    while (start > 0 && !isParagraphSeparator(m_string[start - 1]))
        --start;
    // The end of the paragraph holding the range's last character.
    qsizetype end = range.length > 0 ? range.end() - 1 : range.location;
    while (end < m_string.size() && !isParagraphSeparator(m_string[end]))
        ++end;
    if (end < m_string.size()) {
        // In "ab\r\ncd", range {0, 1} scans end to 2 (the CR), steps over the LF to 3 and then
        // past it, giving {0, 4}.
        if (m_string[end] == u'\r' && end + 1 < m_string.size() && m_string[end + 1] == u'\n')
            ++end;
        ++end;
    }
    return Range(start, end - start);
}

void AttributedString::fixParagraphStyleAttributeInRange(Range range)
{
    checkRange(range, "fixParagraphStyleAttributeInRange");
    if (m_string.isEmpty())
        return;
    const Range whole = paragraphRangeForRange(range);
    qsizetype position = whole.location;
    while (position < whole.end()) {
        const Range paragraph = paragraphRangeForRange(Range(position, 0));
        // A zero-length paragraph would never move position on, so the loop stops there.
        if (paragraph.length == 0)
            break;
        // The paragraph's first character decides its style. Adding the style to the whole
        // paragraph does nothing when every run already has it, and when the first character has
        // none, the style is removed everywhere in the paragraph.
        const QVariant style = attributeAtIndex(ParagraphStyleAttributeName, paragraph.location);
        if (style.isValid())
            addAttribute(ParagraphStyleAttributeName, style, paragraph);
        else
            removeAttribute(ParagraphStyleAttributeName, paragraph);
        position = paragraph.end();
    }
}

void AttributedString::fixAttachmentAttributeInRange(Range range)
{
    checkRange(range, "fixAttachmentAttributeInRange");
    // Ranges are collected first and removed afterwards, because removing attributes splits and
    // merges m_runs while enumerateAttribute walks over them.
    QList<Range> stray;
    enumerateAttribute(AttachmentAttributeName, range, [&](const QVariant &value, Range run, bool *) {
        if (!value.isValid())
            return;
        for (qsizetype i = run.location; i < run.end(); ++i) {
            if (m_string[i] != QChar(0xFFFC))
                stray.append(Range(i, 1));
        }
    });
    for (const Range &r : stray)
        removeAttribute(AttachmentAttributeName, r);
}

void AttributedString::fixAttributesInRange(Range range)
{
    checkRange(range, "fixAttributesInRange");
    fixParagraphStyleAttributeInRange(range);
    fixAttachmentAttributeInRange(range);
}

std::pair<qsizetype, qsizetype> AttributedString::sharedEnds(const AttributedString &other) const
{
    // How many of the `shared` characters from one end keep their runs' attributes alike;
    // mine(k) and theirs(k) are the k-th runs from that end.
    auto alike = [](qsizetype shared, auto mine, auto theirs) {
        // The loop walks both run lists in step. iEnd and jEnd mark where the current runs end,
        // and at jumps to the nearer of the two. Example: with mine A3 B2, theirs A4 B1 and shared
        // 5, the runs at 3 are B and A, so 3 is returned.
        for (qsizetype i = 0, j = 0, at = 0, iEnd = 0, jEnd = 0; at < shared;) {
            if (iEnd == at)
                iEnd += mine(i).length;
            if (jEnd == at)
                jEnd += theirs(j).length;
            if (!sameAttributes(mine(i).attributes, theirs(j).attributes))
                return at;
            at = std::min(iEnd, jEnd);
            if (iEnd == at)
                ++i;
            if (jEnd == at)
                ++j;
        }
        return shared;
    };
    const qsizetype length = m_string.size(), otherLength = other.m_string.size();
    const qsizetype shorter = std::min(length, otherLength);
    qsizetype start = 0;
    while (start < shorter && m_string[start] == other.m_string[start])
        ++start;
    // The character prefix is shortened to where the attributes first differ.
    start = alike(start, [&](qsizetype k) -> const Piece & { return m_runs[k]; },
                  [&](qsizetype k) -> const Piece & { return other.m_runs[k]; });
    qsizetype end = 0;
    // shorter - start keeps the end from overlapping the start just found in the shorter string.
    while (end < shorter - start && m_string[length - 1 - end] == other.m_string[otherLength - 1 - end])
        ++end;
    end = alike(end, [&](qsizetype k) -> const Piece & { return m_runs[m_runs.size() - 1 - k]; },
                [&](qsizetype k) -> const Piece & { return other.m_runs[other.m_runs.size() - 1 - k]; });
    return {start, end};
}

bool AttributedString::operator==(const AttributedString &other) const
{
    // Exact run comparison is enough only because both sides keep the normal form.
    return m_string == other.m_string && m_runs == other.m_runs;
}

QString AttributedString::debugDescription() const
{
    QString out;
    QDebug debug(&out);
    debug.nospace() << m_string << " ";
    for (const auto &run : runs()) {
        debug << "[" << run.range.location << "+" << run.range.length << " {";
        for (auto it = run.attributes.cbegin(); it != run.attributes.cend(); ++it)
            debug << it.key() << "=" << it.value() << " ";
        debug << "}]";
    }
    return out;
}

QDebug operator<<(QDebug debug, const AttributedString &string)
{
    // The saver restores the caller's quote and spacing settings once noquote and nospace have
    // been applied.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "AttributedString(" << string.debugDescription() << ")";
    return debug;
}

void PrintTo(const AttributedString &string, std::ostream *os)
{
    *os << string.debugDescription().toStdString();
}

} // namespace platform
