#pragma once

#include "platform/text/AttributedString.h"

#include <QList>

#include <memory>

namespace platform {

class LayoutManager;

// An attributed string that the layout managers it owns lay out. Every edit
// is reported to them; edits between beginEditing and endEditing are
// gathered into one report at the outermost endEditing. Lengths and ranges
// are UTF-16 code units; bad ranges raise "NSRangeException" as
// AttributedString does.
class TextStorage {
public:
    enum EditMask : unsigned {
        EditedAttributes = 1,
        EditedCharacters = 2,
    };

    TextStorage() = default;
    explicit TextStorage(const AttributedString &string) : m_string(string) {}
    ~TextStorage();
    TextStorage(const TextStorage &) = delete;
    TextStorage &operator=(const TextStorage &) = delete;

    const AttributedString &attributedString() const { return m_string; }
    const QString &string() const { return m_string.string(); }
    qsizetype length() const { return m_string.length(); }

    // Edits, named as AttributedString names them.
    void setAttributedString(const AttributedString &string);
    void replaceCharactersInRange(Range range, const QString &string);
    void replaceCharactersInRange(Range range, const AttributedString &string);
    void deleteCharactersInRange(Range range);
    void insertAttributedString(const AttributedString &string, qsizetype index);
    void appendAttributedString(const AttributedString &string);
    void setAttributes(const AttributedString::Attributes &attributes, Range range);
    void addAttribute(const QString &name, const QVariant &value, Range range);
    void addAttributes(const AttributedString::Attributes &attributes, Range range);
    void removeAttribute(const QString &name, Range range);

    void beginEditing();
    void endEditing();

    // The gathered edit while one is being reported (and until the next edit
    // starts): what changed, the range of the new text it covers and the
    // change in length.
    unsigned editedMask() const { return m_editedMask; }
    Range editedRange() const { return m_editedRange; }
    std::int64_t changeInLength() const { return m_changeInLength; }

    // The storage owns its layout managers; answers the one added. Removing
    // one destroys it.
    LayoutManager *addLayoutManager(std::unique_ptr<LayoutManager> layoutManager);
    void removeLayoutManager(LayoutManager *layoutManager);
    QList<LayoutManager *> layoutManagers() const;

private:
    // Records an edit of oldRange (in the text before it) that leaves
    // newLength characters there.
    void edited(unsigned mask, Range oldRange, std::int64_t newLength);
    void processEditing();

    AttributedString m_string;
    std::vector<std::unique_ptr<LayoutManager>> m_layoutManagers;
    int m_editingDepth = 0;
    bool m_pending = false;
    unsigned m_editedMask = 0;
    Range m_editedRange;
    std::int64_t m_changeInLength = 0;
};

} // namespace platform
