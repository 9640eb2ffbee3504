// Fonts, colours and underline of the selected titles.

#include "editing/QNTreeViewController.h"

#include "model/NSAttributedStringPrivateCategories.h"
#include "model/QNDataSource.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ResponderChain.h"

#include <QAction>
#include <QHash>

using platform::AttributedString;
using platform::Font;

namespace {

// The point size is written with 17 significant digits so that sizes differing only slightly do
// not share a key. The NUL character separates the font name from the size.
QString fontKey(const Font &font)
{
    return font.fontName() + QLatin1Char('\0') + QString::number(font.pointSize(), 'g', 17);
}

// Any non-zero underline style at the index counts as underlined.
bool hasUnderline(const AttributedString &title, qsizetype index)
{
    return title.attributeAtIndex(platform::UnderlineStyleAttributeName, index).toInt() != 0;
}

// A title as rich text: plain titles (files carry them in rich documents)
// take the document's title attributes; none for an item without a title.
std::optional<AttributedString> richTitle(QNDataSource *source, const QNNodeRef &item)
{
    // The title is read through the data source, with no view passed in.
    const QVariant value = source->objectValueByItem(nullptr, item);
    if (value.metaType() == QMetaType::fromType<AttributedString>())
        return value.value<AttributedString>();
    if (value.metaType().id() == QMetaType::QString)
        return AttributedString(value.toString(), source->textRichTextAttributes());
    return std::nullopt;
}

} // namespace

// Connects the font panel's action names to the methods that restyle the selected titles.
void QNTreeViewController::registerFontActions()
{
    addAction(QStringLiteral("changeFont:"), &QNTreeViewController::changeFont);
    addAction(QStringLiteral("changeAttributes:"), &QNTreeViewController::changeAttributes);
    addAction(QStringLiteral("changeColor:"), &QNTreeViewController::changeColor);
    addAction(QStringLiteral("underline:"), &QNTreeViewController::underline);
}

// Calls fn for each selected index in the selected column that resolves to an item; indexes
// without an item are skipped. fn's result is passed back to the enumeration, and the callers here
// return false once they have what they need.
void QNTreeViewController::forEachSelectedItem(const std::function<bool(const QNNodeRef &)> &fn) const
{
    if (!m_treeView || !m_adapter)
        return;
    const std::int64_t column = m_treeView->selectedColumn();
    if (column < 0)
        return;
    m_treeView->selectedCellIndexes().enumerateIndexes([&](std::int64_t index) {
        if (QNNodeRef item = m_adapter->itemAtColumnIndex(column, index))
            return fn(item);
        return true;
    });
}

// Applies restyle to the rich form of each selected title and stores only the titles that actually
// changed. It returns those items so the caller can redisplay them.
QNNodeList QNTreeViewController::restyleSelectedTitles(const std::function<void(AttributedString &)> &restyle)
{
    QNNodeList changed;
    QNDataSource *source = dataSourceObject();
    if (!source || !m_adapter)
        return changed;
    forEachSelectedItem([&](const QNNodeRef &item) {
        // A plain title takes the document's title attributes before it can
        // take others; no title: nothing to style, no empty title made.
        const std::optional<AttributedString> title = richTitle(source, item);
        if (!title)
            return true;
        const AttributedString &before = *title;
        AttributedString after = before;
        restyle(after);
        // Cleaned here, where its runs are this title's own, as the outline
        // would store it: the setter then finds nothing to copy or clean.
        if (after != before)
            NSAttributedStringPrivateCategories::cleanAttributesAsItemText(after);
        if (after == before)
            return true;
        // The title is stored through the adapter together with the view.
        m_adapter->setTextByItemWithTreeView(QVariant::fromValue(after), item, m_treeView);
        changed.push_back(item);
        return true;
    });
    return changed;
}

// Scrolls only when there is a selection in a real column, so an empty selection does not move the
// view.
void QNTreeViewController::scrollFirstSelectedToVisible()
{
    if (m_treeView->numberOfSelectedIndexes() > 0 && m_treeView->selectedColumn() >= 0)
        m_treeView->scrollIndexToVisibleInColumn(m_treeView->selectedCellIndexes().firstIndex(),
                                                 m_treeView->selectedColumn());
}

void QNTreeViewController::showRestyledSelection()
{
    // Only the selected titles changed: they alone are measured and drawn again.
    reloadItems(selectedItems());
    m_treeView->update();
    scrollFirstSelectedToVisible();
}

// Applies the font panel's font change. In rich text each font run of each selected title is
// converted; in plain text only the view-wide title font is converted.
void QNTreeViewController::changeFont(const platform::ui::Sender &sender)
{
    auto *manager = dynamic_cast<platform::ui::FontManager *>(sender.responder());
    if (!manager || !m_adapter || !m_treeView)
        return;
    if (m_adapter->isRichText()) {
        // Titles share few fonts: each distinct one is converted once.
        QHash<QString, Font> converted;
        const Font titleFont = textFont();
        // Neighbouring titles mostly share their font: no key is made for it.
        std::optional<std::pair<Font, Font>> last;
        // For example, if three selected titles all use the same font, convertFont runs once: the
        // later runs are answered by the last pair or the hash.
        auto convert = [&](const Font &font) {
            if (last && last->first == font)
                return last->second;
            const QString key = fontKey(font);
            auto it = converted.constFind(key);
            if (it == converted.constEnd())
                it = converted.insert(key, manager->convertFont(font));
            last.emplace(font, *it);
            return *it;
        };
        restyleSelectedTitles([&](AttributedString &title) {
            // The runs are collected first and the fonts applied afterwards, so the title is not
            // changed while its attributes are being enumerated.
            std::vector<std::pair<platform::Range, Font>> runs;
            title.enumerateAttributes(title.fullRange(), [&](const AttributedString::Attributes &attributes,
                                                             platform::Range range, bool *) {
                // A run without a font is drawn in the view's title font.
                const QVariant font = attributes.value(platform::FontAttributeName);
                const Font from = font.canConvert<Font>() && !font.value<Font>().isNull() ? font.value<Font>()
                                                                                         : titleFont;
                runs.emplace_back(range, convert(from));
            });
            for (const auto &[range, font] : runs)
                title.addAttribute(platform::FontAttributeName, QVariant::fromValue(font), range);
        });
    } else {
        setTextFont(manager->convertFont(textFont()));
        m_treeView->delayedReloadDataWithDelegate(this);
    }
    // Rich titles were changed one by one and are reloaded; in plain text the delayed reload above
    // already redraws everything.
    if (m_adapter->isRichText())
        showRestyledSelection();
    else
        scrollFirstSelectedToVisible();
}

// Converts every attribute run of each selected title through the font panel, replacing the run's
// whole attribute set. Plain-text documents are left unchanged.
void QNTreeViewController::changeAttributes(const platform::ui::Sender &sender)
{
    auto *manager = dynamic_cast<platform::ui::FontManager *>(sender.responder());
    if (!manager || !m_adapter || !m_treeView || !m_adapter->isRichText())
        return;
    restyleSelectedTitles([&](AttributedString &title) {
        std::vector<std::pair<platform::Range, AttributedString::Attributes>> runs;
        title.enumerateAttributes(title.fullRange(),
                                  [&](const AttributedString::Attributes &attributes, platform::Range range, bool *) {
                                      runs.emplace_back(range, manager->convertAttributes(attributes));
                                  });
        for (const auto &[range, attributes] : runs)
            title.setAttributes(attributes, range);
    });
    showRestyledSelection();
}

void QNTreeViewController::changeColor(const platform::ui::Sender &sender)
{
    auto *panel = dynamic_cast<platform::ui::ColorPanel *>(sender.responder());
    if (!panel || !m_adapter || !m_treeView)
        return;
    const platform::Color color = panel->color();
    // Plain text keeps a single view-wide colour, so no title is rewritten.
    if (!m_adapter->isRichText()) {
        setTextColor(color);
        return;
    }
    const QVariant value = QVariant::fromValue(color);
    restyleSelectedTitles([&](AttributedString &title) {
        // An empty title has no range to colour, so it is left as it is.
        if (!title.isEmpty())
            title.addAttribute(platform::ForegroundColorAttributeName, value, title.fullRange());
    });
    // A colour changes no height: nothing is measured or laid out again.
    m_treeView->redisplayCellsAtColumnIndexes(m_treeView->selectedColumn(), m_treeView->selectedCellIndexes());
}

// Decides the underline toggle from the first selected title that has text: if its first character
// is already underlined the answer is false (remove); otherwise it is true (add). When no selected
// title has text, the answer is true.
bool QNTreeViewController::isShouldDrawUnderlineInUnderlineAction()
{
    QNDataSource *source = dataSourceObject();
    if (!source || !m_adapter || !m_adapter->isRichText())
        return false;
    bool draw = true;
    forEachSelectedItem([&](const QNNodeRef &item) {
        const std::optional<AttributedString> title = richTitle(source, item);
        if (!title || title->isEmpty())
            return true;
        draw = !hasUnderline(*title, 0);
        return false;
    });
    return draw;
}

void QNTreeViewController::underline(const platform::ui::Sender &)
{
    if (!m_adapter || !m_treeView || !m_adapter->isRichText())
        return;
    // The decision is read before any title is changed, so every selected title gets the same
    // result, and titles with mixed underlining become uniform.
    const bool draw = isShouldDrawUnderlineInUnderlineAction();
    restyleSelectedTitles([&](AttributedString &title) {
        if (title.isEmpty())
            return;
        if (draw)
            title.addAttribute(platform::UnderlineStyleAttributeName, 1, title.fullRange());
        else
            title.removeAttribute(platform::UnderlineStyleAttributeName, title.fullRange());
    });
    showRestyledSelection();
}

// Validates only the underline item itself; all other items go to the base responder.
bool QNTreeViewController::validateMenuItem(QAction *item)
{
    if (!item || platform::ui::itemAction(item) != QStringLiteral("underline:"))
        return Responder::validateMenuItem(item);
    item->setCheckable(true);
    item->setChecked(false);
    bool any = false;
    // Stops at the first selected item, because this only needs to know that one exists.
    forEachSelectedItem([&](const QNNodeRef &) {
        any = true;
        return false;
    });
    const bool enabled = m_adapter && m_adapter->isRichText() && any;
    if (enabled)
        item->setChecked(!isShouldDrawUnderlineInUnderlineAction());
    return enabled;
}

// Reads the font and attributes of the selected titles. A null output pointer means that part is
// not wanted. Each output keeps the first value found, and the matching flag is set as soon as a
// title differs from it or uses more than one run.
void QNTreeViewController::readSelectedTitleStyle(std::optional<Font> *font, bool *fontMultiple,
                                                  std::optional<AttributedString::Attributes> *attributes,
                                                  bool *attributesMultiple)
{
    QNDataSource *source = dataSourceObject();
    const std::int64_t column = m_treeView ? m_treeView->selectedColumn() : -1;
    const QNNodeList *cells = column >= 0 && m_adapter ? m_adapter->columnAtIndex(column) : nullptr;
    if (!source || !cells)
        return;
    static const QString titleKey = QStringLiteral("title");
    const Font titleFont = textFont();
    std::optional<AttributedString::Attributes> plainAttributes;
    // The one run of the last title that had one: a title whose one run
    // shares its attributes (titles made alike, the common case) tells
    // nothing new, so its font is not read again.
    std::optional<AttributedString::Attributes> lastWhole;
    // The walk can stop once every requested output is already known to be mixed.
    auto wanted = [&] { return (font && !*fontMultiple) || (attributes && !*attributesMultiple); };
    auto visit = [&](const AttributedString &title) {
        if (title.isEmpty())
            return;
        platform::Range run;
        const AttributedString::Attributes runAttributes = title.attributesAtIndex(0, &run);
        // For example, for the title "ab" with a bold "a" and a plain "b", the first run has
        // length 1, not 2, so it does not cover the whole title.
        const bool whole = run.length == title.length();
        if (whole && lastWhole && runAttributes.isSharedWith(*lastWhole))
            return;
        if (font && !*fontMultiple) {
            platform::Range range;
            const QVariant value = title.attributeAtIndex(platform::FontAttributeName, 0, &range, title.fullRange());
            // A run without a font is drawn in the view's title font.
            const Font runFont =
                value.canConvert<Font>() && !value.value<Font>().isNull() ? value.value<Font>() : titleFont;
            // A font run that ends before the title's end means the title mixes fonts. A different
            // font than the one already found means the titles differ.
            if (range.location + range.length < title.length() || (*font && **font != runFont))
                *fontMultiple = true;
            if (!*font)
                *font = runFont;
        }
        if (attributes && !*attributesMultiple) {
            if (!whole || (*attributes && **attributes != runAttributes))
                *attributesMultiple = true;
            if (!*attributes)
                *attributes = runAttributes;
        }
        if (whole)
            lastWhole = runAttributes;
    };
    // Straight over the column's cells: a select all of a million titles is
    // read without a call or a reference count per item.
    const platform::IndexSet selected = m_treeView->selectedCellIndexes();
    for (const platform::Range &range : selected.ranges()) {
        // Selection ranges are clamped to the column's size, and negative starts to zero, so stale
        // indexes are never read.
        const std::int64_t end = std::min<std::int64_t>(range.end(), std::int64_t(cells->size()));
        for (std::int64_t i = std::max<std::int64_t>(range.location, 0); i < end; ++i) {
            const QNNode *item = (*cells)[std::size_t(i)].get();
            // The data source's title: a missing one, or one of no text type, shows no style.
            const QVariant *value = item ? item->findData(titleKey) : nullptr;
            if (!value)
                continue;
            if (value->metaType() == QMetaType::fromType<AttributedString>()) {
                visit(*static_cast<const AttributedString *>(value->constData()));
            } else if (value->metaType().id() == QMetaType::QString) {
                // Plain titles take the document's title attributes.
                if (!plainAttributes)
                    plainAttributes = source->textRichTextAttributes();
                visit(AttributedString(value->toString(), *plainAttributes));
            }
            // Returns as soon as the requested answers are known to be mixed, so large selections
            // are not read to the end.
            if (!wanted())
                return;
        }
    }
}

// Gives the font manager the font of the selection. A plain document, or a selection with no
// readable title, falls back to the view's title font.
void QNTreeViewController::setSelectedFontToFontManager()
{
    auto &manager = platform::ui::FontManager::sharedFontManager();
    if (!m_adapter || !m_adapter->isRichText()) {
        manager.setSelectedFont(textFont(), false);
        return;
    }
    std::optional<Font> font;
    bool multiple = false;
    readSelectedTitleStyle(&font, &multiple, nullptr, nullptr);
    manager.setSelectedFont(font.value_or(textFont()), multiple);
}

// Gives the font manager the attributes of the selection. A plain document gives empty attributes,
// not marked as mixed.
void QNTreeViewController::setSelectedAttributesToFontManager()
{
    auto &manager = platform::ui::FontManager::sharedFontManager();
    if (!m_adapter || !m_adapter->isRichText()) {
        manager.setSelectedAttributes({}, false);
        return;
    }
    std::optional<AttributedString::Attributes> attributes;
    bool multiple = false;
    readSelectedTitleStyle(nullptr, nullptr, &attributes, &multiple);
    manager.setSelectedAttributes(attributes.value_or(AttributedString::Attributes()), multiple);
}

// Returns the colour of the first selected title's first character. When there is no selection,
// the title is empty or the document is plain, it returns the colour the cell is drawn in.
platform::Color QNTreeViewController::selectedTextColor()
{
    const std::int64_t column = m_treeView ? m_treeView->selectedColumn() : -1;
    if (column < 0 || m_treeView->numberOfSelectedIndexes() == 0 || !m_adapter)
        return textColor();
    const std::int64_t index = m_treeView->selectedCellIndexes().firstIndex();
    QNDataSource *source = dataSourceObject();
    const QNNodeRef item = m_adapter->itemAtColumnIndex(column, index);
    if (source && item && m_adapter->isRichText()) {
        const std::optional<AttributedString> title = richTitle(source, item);
        if (title && !title->isEmpty()) {
            const QVariant color = title->attributeAtIndex(platform::ForegroundColorAttributeName, 0);
            if (color.canConvert<platform::Color>() && !color.value<platform::Color>().isNull())
                return color.value<platform::Color>();
        }
    }
    // Drawn in the view's title colour, or its label's.
    return textColorAtColumnIndex(column, index);
}

// Gives the font manager the colour, font and attributes of the selection. The font and attributes
// come from a single walk over the titles.
void QNTreeViewController::setSelectedStyleToFontManager()
{
    auto &manager = platform::ui::FontManager::sharedFontManager();
    manager.setSelectedColor(selectedTextColor());
    if (!m_adapter || !m_adapter->isRichText()) {
        manager.setSelectedFont(textFont(), false);
        manager.setSelectedAttributes({}, false);
        return;
    }
    // One walk for both.
    std::optional<Font> font;
    bool fontMultiple = false;
    std::optional<AttributedString::Attributes> attributes;
    bool attributesMultiple = false;
    readSelectedTitleStyle(&font, &fontMultiple, &attributes, &attributesMultiple);
    manager.setSelectedFont(font.value_or(textFont()), fontMultiple);
    manager.setSelectedAttributes(attributes.value_or(AttributedString::Attributes()), attributesMultiple);
}

// Registers this controller as the font manager's selection source; the manager calls back
// whenever it needs the selection's current style.
void QNTreeViewController::offerSelectionToFontManager()
{
    auto &manager = platform::ui::FontManager::sharedFontManager();
    manager.setSelectionSource(this, [this] { setSelectedStyleToFontManager(); });
}
