#pragma once

#include "model/QNNode.h"
#include "model/QNTreeScanner.h"
#include "platform/text/AttributedString.h"
#include "platform/core/Error.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

// The one entry point between outline items and text: plain and attributed text in
// three layouts chosen by the type bits, OPML, and text import. Texts travel as
// QVariant holding a QString or a platform::AttributedString; none is an empty QVariant.
class QNTreeDataConverter {
public:
    using CharacterPredicate = bool (*)(char32_t);

    // One item: its text and its whole subtree's; none for no item. Label colours
    // (platform::Color values of labels 1 to 7) only colour attributed titles.
    static QVariant stringWithTreeOfItemByTypeWithAttributedStringLabelColors(const QNNodeRef &item, std::uint64_t type,
                                                                              bool attributed,
                                                                              const QVariantList &labelColors);
    static QVariant stringWithTreeOfItemByTypeWithAttributedString(const QNNodeRef &item, std::uint64_t type,
                                                                   bool attributed);
    // Null string for no item.
    static QString stringWithTreeOfItemByType(const QNNodeRef &item, std::uint64_t type);
    static platform::AttributedString attributedStringWithTreeOfItemByType(const QNNodeRef &item, std::uint64_t type);

    // A list of items: their texts joined by "\n"; "" for an empty list.
    static QVariant stringWithTreeOfItemsByTypeWithAttributedStringLabelColors(const QNNodeList &items,
                                                                               std::uint64_t type, bool attributed,
                                                                               const QVariantList &labelColors);
    static QVariant stringWithTreeOfItemsByTypeWithAttributedString(const QNNodeList &items, std::uint64_t type,
                                                                    bool attributed);
    static QString stringWithTreeOfItemsByType(const QNNodeList &items, std::uint64_t type);
    static platform::AttributedString attributedStringWithTreeOfItemsByType(const QNNodeList &items,
                                                                            std::uint64_t type);
    static platform::AttributedString attributedStringWithTreeOfItemsByTypeLabelColors(const QNNodeList &items,
                                                                                       std::uint64_t type,
                                                                                       const QVariantList &labelColors);

    // OPML text of everything below the root, the title in the head; a null string
    // for no root.
    static QString stringOPMLWithTreeOfRoot(const QNNodeRef &root, const QString &title = QString());
    static QNNodeRef preparedRootForStringOPMLWithTreeOfRoot(const QNNodeRef &root);

    // Text import: one new item per non-empty line, nested by its leading
    // whitespace. A tab inside a line keeps the runs of text on either side
    // apart as one space. The text is a QString or a platform::AttributedString.
    // progress, when given, hears now and then how much is done (0 to 1).
    static QNNodeList itemsWithString(const QVariant &text, const std::function<void(double)> &progress = nullptr);

    // The top-level items of an OPML file, or none with the error: a file that
    // cannot be read (or a URL that is not a local file) gives an error of the
    // Cocoa domain, broken XML the parser's. The head's title goes through
    // headTitle when given (a null string when the file has none).
    static std::optional<QNNodeList> itemsWithOPMLFromURL(const QUrl &url, platform::Error *error,
                                                          QString *headTitle = nullptr);
    static std::optional<QNNodeList> itemsWithOPMLFromURLError(const QUrl &url, platform::Error *error)
    {
        return itemsWithOPMLFromURL(url, error);
    }

    static QString stringRemoveCharactersFromSet(const QString &string, CharacterPredicate set);
    static platform::AttributedString attributedStringRemoveCharactersFromSet(const platform::AttributedString &string,
                                                                              CharacterPredicate set);

    // The two character sets of text import.
    static bool isLeadingWhitespaceCharacter(char32_t c);
    static bool isRemovedImportCharacter(char32_t c);
    // Format characters that shape the text around them and so stay where other
    // format characters go: the zero width joiner and non-joiner, the variation
    // selectors and the emoji tag characters.
    static bool isKeptFormatCharacter(char32_t c);
};
