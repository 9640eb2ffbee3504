#pragma once

#include "model/QNNode.h"

#include <QString>
#include <QStringView>

#include <optional>

class QNTree;

// Perceived characters as the properties sheet counts them: one per UTF-16
// unit, except that newlines count nothing, a low surrogate (the second half
// of a character outside the basic plane) and a combining mark count nothing,
// and a Latin ligature counts the letters it stands for. A rule on single
// units, not grapheme clusters: it is cheap and gives the same answer for a
// string however it is split.
namespace QNCharacterCount {
bool isNewline(char16_t unit);
bool isCombiningCharacter(char16_t unit);
// The string without its newlines.
QString stringByTreatingToCountPerceivedCharacters(QStringView string);
// The count of the string as it is (newlines included by the rule).
quint64 countPerceivedCharacters(QStringView string);
// The count of the string once its newlines are gone.
quint64 streatAndCountPerceivedCharacters(QStringView string);
} // namespace QNCharacterCount

class QNStatisticsAnalyzer;

// Text being typed counts as typed: the delegate answers it for the items
// some window is editing, nothing for every other item.
class QNStatisticsAnalyzerDelegate {
public:
    virtual ~QNStatisticsAnalyzerDelegate() = default;
    virtual std::optional<QString> stringForTitleByItem(const QNStatisticsAnalyzer &, const QNNode &) const
    {
        return std::nullopt;
    }
    virtual std::optional<QString> stringForNoteByItem(const QNStatisticsAnalyzer &, const QNNode &) const
    {
        return std::nullopt;
    }
    // No item edited anywhere: the analyzer need not ask per item.
    virtual bool isEditingAnyItem() const { return true; }
};

// Counts the perceived characters of every title and note of an outline.
class QNStatisticsAnalyzer {
public:
    const QNTree *tree() const { return m_tree; }
    void setTree(const QNTree *tree) { m_tree = tree; }
    QNStatisticsAnalyzerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNStatisticsAnalyzerDelegate *delegate) { m_delegate = delegate; }
    quint64 numberOfCharacters() const { return m_numberOfCharacters; }

    // Counts every item below the root, in pre-order, without recursion: false
    // (and 0) without a tree or without a top-level item.
    bool analyze();
    QNNodeRef firstItem() const;
    QNNodeRef nextItemByItem(const QNNodeRef &item) const;
    // One item's title and note; 0 for none.
    quint64 numberOfCharactersByItem(const QNNodeRef &item) const;
    quint64 numberOfCharactersByItem(const QNNode &item) const;

private:
    const QNTree *m_tree = nullptr;
    QNStatisticsAnalyzerDelegate *m_delegate = nullptr;
    quint64 m_numberOfCharacters = 0;
};
