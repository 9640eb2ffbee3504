/*
 * Holds an attributed string and keeps its layout managers told of every change to it. Each
 * mutator first changes m_string, then calls edited with what changed, the range replaced in the
 * old text and that range's new length. edited gathers edits into one pending range and change in
 * length; outside beginEditing and endEditing it passes them on at once, and inside them it waits
 * for the outermost endEditing. The storage owns its layout managers and gives each a pointer back
 * to itself when it is added.
 */
#include "platform/text/TextStorage.h"

#include "platform/text/LayoutManager.h"

#include <algorithm>

namespace platform {

TextStorage::~TextStorage() = default;

void TextStorage::setAttributedString(const AttributedString &string)
{
    const qsizetype oldLength = m_string.length();
    m_string = string;
    // The whole old text is the replaced range, so managers see every old character replaced by
    // the new string.
    edited(EditedCharacters | EditedAttributes, Range(0, oldLength), string.length());
}

void TextStorage::replaceCharactersInRange(Range range, const QString &string)
{
    m_string.replaceCharactersInRange(range, string);
    edited(EditedCharacters, range, string.size());
}

void TextStorage::replaceCharactersInRange(Range range, const AttributedString &string)
{
    m_string.replaceCharactersInRange(range, string);
    edited(EditedCharacters | EditedAttributes, range, string.length());
}

void TextStorage::deleteCharactersInRange(Range range)
{
    m_string.deleteCharactersInRange(range);
    edited(EditedCharacters, range, 0);
}

void TextStorage::insertAttributedString(const AttributedString &string, qsizetype index)
{
    m_string.insertAttributedString(string, index);
    edited(EditedCharacters | EditedAttributes, Range(index, 0), string.length());
}

void TextStorage::appendAttributedString(const AttributedString &string)
{
    const qsizetype index = m_string.length();
    m_string.appendAttributedString(string);
    edited(EditedCharacters | EditedAttributes, Range(index, 0), string.length());
}

void TextStorage::setAttributes(const AttributedString::Attributes &attributes, Range range)
{
    m_string.setAttributes(attributes, range);
    // Attribute edits keep the length, so each passes range.length as the new length and the
    // change in length is 0.
    edited(EditedAttributes, range, range.length);
}

void TextStorage::addAttribute(const QString &name, const QVariant &value, Range range)
{
    m_string.addAttribute(name, value, range);
    edited(EditedAttributes, range, range.length);
}

void TextStorage::addAttributes(const AttributedString::Attributes &attributes, Range range)
{
    m_string.addAttributes(attributes, range);
    edited(EditedAttributes, range, range.length);
}

void TextStorage::removeAttribute(const QString &name, Range range)
{
    m_string.removeAttribute(name, range);
    edited(EditedAttributes, range, range.length);
}

void TextStorage::beginEditing()
{
    ++m_editingDepth;
}

void TextStorage::endEditing()
{
    // An endEditing without a matching beginEditing is ignored, so the depth never goes below
    // zero.
    if (m_editingDepth == 0)
        return;
    if (--m_editingDepth == 0 && m_pending)
        processEditing();
}

void TextStorage::edited(unsigned mask, Range oldRange, std::int64_t newLength)
{
    const std::int64_t delta = newLength - oldRange.length;
    if (!m_pending) {
        m_pending = true;
        m_editedMask = mask;
        m_editedRange = Range(oldRange.location, newLength);
        m_changeInLength = delta;
    } else {
        // The gathered range, in the text before this edit, grows to cover it.
        const std::int64_t start = std::min(m_editedRange.location, oldRange.location);
        const std::int64_t end = std::max(m_editedRange.end(), oldRange.end());
        // Example: replacing (5,2) with 4 characters gathers (5,4), change +2; then replacing
        // (0,1) with 3 gives delta 2, start 0, end max(9,1)=9, so the gathered range is (0,11) and
        // the change is +4.
        m_editedRange = Range(start, end + delta - start);
        m_changeInLength += delta;
        m_editedMask |= mask;
    }
    if (m_editingDepth == 0)
        processEditing();
}

void TextStorage::processEditing()
{
    // Cleared before the managers run, so the next edit starts a fresh gathered range rather than
    // merging into this one.
    m_pending = false;
    for (const auto &layoutManager : m_layoutManagers)
        layoutManager->processEditingForTextStorage(this, m_editedMask, m_editedRange, m_changeInLength);
}

LayoutManager *TextStorage::addLayoutManager(std::unique_ptr<LayoutManager> layoutManager)
{
    if (!layoutManager)
        return nullptr;
    LayoutManager *added = layoutManager.get();
    added->m_storage = this;
    // Layout is invalidated before the manager joins the list, so it starts with no layout of the
    // current text.
    added->invalidateLayout();
    m_layoutManagers.push_back(std::move(layoutManager));
    return added;
}

void TextStorage::removeLayoutManager(LayoutManager *layoutManager)
{
    const auto it = std::find_if(m_layoutManagers.begin(), m_layoutManagers.end(),
                                 [layoutManager](const auto &p) { return p.get() == layoutManager; });
    // Erasing the unique_ptr destroys the manager; a pointer not in the list is ignored.
    if (it != m_layoutManagers.end())
        m_layoutManagers.erase(it);
}

QList<LayoutManager *> TextStorage::layoutManagers() const
{
    QList<LayoutManager *> list;
    for (const auto &layoutManager : m_layoutManagers)
        list.append(layoutManager.get());
    return list;
}

} // namespace platform
