// Fonts, colours and underline of the selected titles.

#include "editing/QNTreeViewController.h"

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

QString fontKey(const Font &font)
{
    return font.fontName() + QLatin1Char('\0') + QString::number(font.pointSize(), 'g', 17);
}

bool hasUnderline(const AttributedString &title, qsizetype index)
{
    return title.attributeAtIndex(platform::UnderlineStyleAttributeName, index).toInt() != 0;
}

// A title as rich text: plain titles (files carry them in rich documents)
// take the document's title attributes; none for an item without a title.
std::optional<AttributedString> richTitle(QNDataSource *source, const QNNodeRef &item)
{
    const QVariant value = source->objectValueByItem(nullptr, item);
    if (value.metaType() == QMetaType::fromType<AttributedString>())
        return value.value<AttributedString>();
    if (value.metaType().id() == QMetaType::QString)
        return AttributedString(value.toString(), source->textRichTextAttributes());
    return std::nullopt;
}

} // namespace

void QNTreeViewController::registerFontActions()
{
    addAction(QStringLiteral("changeFont:"), &QNTreeViewController::changeFont);
    addAction(QStringLiteral("changeAttributes:"), &QNTreeViewController::changeAttributes);
    addAction(QStringLiteral("changeColor:"), &QNTreeViewController::changeColor);
    addAction(QStringLiteral("underline:"), &QNTreeViewController::underline);
}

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
        if (after != before)
            after.fixAttributesInRange(after.fullRange());
        if (after == before)
            return true;
        m_adapter->setTextByItemWithTreeView(QVariant::fromValue(after), item, m_treeView);
        changed.push_back(item);
        return true;
    });
    return changed;
}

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

void QNTreeViewController::changeFont(const platform::ui::Sender &sender)
{
    auto *manager = dynamic_cast<platform::ui::FontManager *>(sender.responder());
    if (!manager || !m_adapter || !m_treeView)
        return;
    if (m_adapter->isRichText()) {
        // Titles share few fonts: each distinct one is converted once.
        QHash<QString, Font> converted;
        const Font titleFont = textFont();
        auto convert = [&](const Font &font) {
            const QString key = fontKey(font);
            auto it = converted.constFind(key);
            if (it == converted.constEnd())
                it = converted.insert(key, manager->convertFont(font));
            return *it;
        };
        restyleSelectedTitles([&](AttributedString &title) {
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
    if (m_adapter->isRichText())
        showRestyledSelection();
    else
        scrollFirstSelectedToVisible();
}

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
    if (!m_adapter->isRichText()) {
        setTextColor(color);
        return;
    }
    const QVariant value = QVariant::fromValue(color);
    restyleSelectedTitles([&](AttributedString &title) {
        if (!title.isEmpty())
            title.addAttribute(platform::ForegroundColorAttributeName, value, title.fullRange());
    });
    // A colour changes no height: nothing is measured or laid out again.
    m_treeView->redisplayCellsAtColumnIndexes(m_treeView->selectedColumn(), m_treeView->selectedCellIndexes());
}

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

bool QNTreeViewController::validateMenuItem(QAction *item)
{
    if (!item || platform::ui::itemAction(item) != QStringLiteral("underline:"))
        return Responder::validateMenuItem(item);
    item->setCheckable(true);
    item->setChecked(false);
    bool any = false;
    forEachSelectedItem([&](const QNNodeRef &) {
        any = true;
        return false;
    });
    const bool enabled = m_adapter && m_adapter->isRichText() && any;
    if (enabled)
        item->setChecked(!isShouldDrawUnderlineInUnderlineAction());
    return enabled;
}

void QNTreeViewController::setSelectedFontToFontManager()
{
    auto &manager = platform::ui::FontManager::sharedFontManager();
    QNDataSource *source = dataSourceObject();
    if (!source || !m_adapter || !m_adapter->isRichText()) {
        manager.setSelectedFont(textFont(), false);
        return;
    }
    std::optional<Font> first;
    bool multiple = false;
    const Font titleFont = textFont();
    forEachSelectedItem([&](const QNNodeRef &item) {
        const AttributedString title = richTitle(source, item).value_or(AttributedString());
        if (title.isEmpty())
            return true;
        platform::Range range;
        const QVariant fontValue = title.attributeAtIndex(platform::FontAttributeName, 0, &range, title.fullRange());
        const Font font = fontValue.canConvert<Font>() && !fontValue.value<Font>().isNull() ? fontValue.value<Font>()
                                                                                           : titleFont;
        if (range.location + range.length < title.length())
            multiple = true;
        else if (first && *first != font)
            multiple = true;
        if (!first)
            first = font;
        return !multiple;
    });
    manager.setSelectedFont(first.value_or(titleFont), multiple);
}

void QNTreeViewController::setSelectedAttributesToFontManager()
{
    auto &manager = platform::ui::FontManager::sharedFontManager();
    QNDataSource *source = dataSourceObject();
    if (!source || !m_adapter || !m_adapter->isRichText()) {
        manager.setSelectedAttributes({}, false);
        return;
    }
    std::optional<AttributedString::Attributes> first;
    bool multiple = false;
    forEachSelectedItem([&](const QNNodeRef &item) {
        const AttributedString title = richTitle(source, item).value_or(AttributedString());
        if (title.isEmpty())
            return true;
        platform::Range range;
        const AttributedString::Attributes attributes = title.attributesAtIndex(0, &range, title.fullRange());
        if (range.location + range.length < title.length() || (first && *first != attributes))
            multiple = true;
        if (!first)
            first = attributes;
        return !multiple;
    });
    manager.setSelectedAttributes(first.value_or(AttributedString::Attributes()), multiple);
}

void QNTreeViewController::offerSelectionToFontManager()
{
    auto &manager = platform::ui::FontManager::sharedFontManager();
    manager.setSelectionSource(this, [this] {
        setSelectedFontToFontManager();
        setSelectedAttributesToFontManager();
    });
}
