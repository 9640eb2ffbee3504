#pragma once

#include "model/QNTreeScanner.h"

#include <cstdint>

// Writes everything below the start item as OPML 1.0 text; the start item itself
// is not written and its children are the top-level outlines.
class QNTreeScannerForOPML : public QNTreeScanner {
public:
    QNTreeScannerForOPML() = default;

    // The head's title element; never set by the converter.
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    std::int64_t lineNumber() const { return m_lineNumber; }
    std::int64_t lastLevel() const { return m_lastLevel; }
    const QString &string() const { return m_string; }

    void processBeforeLoop() override;
    void processInLoop() override;
    void processAfterLoop() override;
    QVariant valueOfResult() const override { return QString(m_string); }

    void appendItemOutline();
    // Closes the open ancestors of the previous element down to the present level.
    void closeOutline();
    void adjustIndent() { adjustIndentWithLevel(m_level); }
    void adjustIndentWithLevel(std::int64_t level);
    void exchangeEntitiesAndAppend(const QString &value) { stringExchangeEntitiesAndAppend(m_string, value); }

    // Writes every descendant of a checked item as checked, as a prepared copy would
    // read, so the outline can be written as it stands without copying it first.
    bool checksDescendantsOfCheckedItems() const { return m_checksDescendants; }
    void setChecksDescendantsOfCheckedItems(bool checks) { m_checksDescendants = checks; }
    // Appends the value escaped for an attribute: the five markup characters as
    // entities, line breaks of every kind (a CR LF pair counts once) as "&#10;", tabs
    // as "&#9;"; other control and format characters, and characters XML cannot
    // carry, are dropped; spaces stay.
    static void stringExchangeEntitiesAndAppend(QString &target, const QString &value);

private:
    QString m_title;
    std::int64_t m_lineNumber = 0;
    std::int64_t m_lastLevel = 0;
    QString m_string;
    bool m_checksDescendants = false;
    // Level of the nearest checked ancestor of the item being written.
    std::int64_t m_checkedLevel = INT64_MAX;
};
