#pragma once

#include "model/QNTreeController.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The model facade over one tree controller: native data in and out, navigation and
// counting, values without undo, document-level values in the root item, and the
// conversion of titles and notes between plain and attributed text.
class QNDataManager {
public:
    QNDataManager();
    virtual ~QNDataManager();
    QNDataManager(const QNDataManager &) = delete;
    QNDataManager &operator=(const QNDataManager &) = delete;

    // Construction and native data.
    const QNTreeControllerRef &treeController() const { return m_treeController; }
    virtual void setTreeController(const QNTreeControllerRef &controller);
    QNTree *tree() const { return m_treeController ? m_treeController->tree() : nullptr; }
    // A keyed archive whose root object is the tree controller; empty when archiving fails.
    virtual QByteArray dataRepresentation() const;
    // YES when the data became the model. Every failure is logged and answered NO with the
    // model untouched; lastLoadFailure() tells them apart (data that is no readable archive
    // is what a document reports as a corrupt file).
    virtual bool loadDataRepresentationOfType(const QByteArray &data, const QString &typeName);
    enum class LoadFailure { None, NoData, NotAnArchive, Corrupted, Unacceptable };
    LoadFailure lastLoadFailure() const { return m_lastLoadFailure; }

    // Navigation.
    QNNodeRef rootItem() const;
    QNNodeRef firstItem() const;
    QNNodeRef lastItemByItem(const QNNodeRef &item) const;
    QNNodeRef nextItemByItem(const QNNodeRef &item) const;
    QNNodeRef prevItemByItem(const QNNodeRef &item) const;
    QNNodeRef nextSiblingByItem(const QNNodeRef &item) const;
    QNNodeRef parentOfItem(const QNNodeRef &item) const;
    QNNodeList childrenByItem(const QNNodeRef &item) const;
    std::int64_t indexOfItemInBranch(const QNNodeRef &item) const;
    std::uint64_t countChildrenOfItem(const QNNodeRef &item) const;
    static bool isItemContainedBy(const QNNodeRef &item, const QNNodeList &items);
    // Empty optional stands for "none".
    static std::optional<QNNodeList> itemsInItemItems(const QNNodeRef &item, const std::optional<QNNodeList> &items);
    static QNNodeList itemsRemoveDescendantsFromItems(const QNNodeList &items);
    std::uint64_t countOfAllItems() const;
    static std::uint64_t countOfAllItemsByItem(const QNNodeRef &item);
    bool validateDataWithRecovery(bool recovery) const;

    // Values, without undo and without recomputing derived values.
    QVariant objectValueForKeyByItem(const QString &key, const QNNodeRef &item) const;
    bool setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item);
    virtual bool setTitleByItemWithUndo(const QVariant &title, const QNNodeRef &item, bool undo);
    virtual bool setNoteByItemWithUndo(const QVariant &note, const QNNodeRef &item, bool undo);
    QVariant objectValueForKey(const QString &key) const;
    void setObjectValueForKey(const QVariant &value, const QString &key);

    // Rich text.
    bool isDocumentRichText() const { return m_isDocumentRichText; }
    void setIsDocumentRichText(bool rich) { m_isDocumentRichText = rich; }
    QVariantMap textRichTextAttributes() const;
    QVariantMap noteRichTextAttributes() const;
    void convertItemToRichText(const QNNodeRef &item, bool rich, const QVariantMap &textAttributes,
                               const QVariantMap &noteAttributes, bool undo);
    void convertItemsToRichText(bool rich, bool undo);
    void convertItemsToRichText(const QNNodeList &items, bool rich, bool undo);
    // The same two under their full message names.
    void convertItemsToRichTextWithUndo(bool rich, bool undo) { convertItemsToRichText(rich, undo); }
    void convertItemsToRichTextWithUndo(const QNNodeList &items, bool rich, bool undo)
    {
        convertItemsToRichText(items, rich, undo);
    }

    // One text for the whole outline, for search indexes and previews.
    QString metadataString() const;

protected:
    // The load itself, for subclasses that read the archive's classes under other names.
    bool loadDataRepresentationReadingAs(const QByteArray &data, int readAs);
    void setLastLoadFailure(LoadFailure failure) { m_lastLoadFailure = failure; }

private:
    QNTreeControllerRef m_treeController;
    LoadFailure m_lastLoadFailure = LoadFailure::None;
    bool m_isDocumentRichText = false;
};
