#pragma once

#include "model/QNNode.h"
#include "outlineview/QNTreeViewDelegate.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

class QNTreeCellCore;
class QNTreeViewAdapterAlgorithm;
class QNTreeViewDataSource;

namespace platform {
class Cell;
}

// Decides what a row cell of the outline views shows, for the screen and for
// paper alike: it fills a cell before it is drawn, prepares one before a row
// is measured, configures the data cell prototype and resolves the title and
// note fonts and colours from the settings.
//
// On screen the outline controller owns it and is its delegate (asked only for
// its document). When printing it has no delegate and is itself the printed
// view's and the adapter's delegate; it then uses its own label colours and
// label-colour choice.
class QNTreeViewControllerCore : public QNTreeViewDelegate {
public:
    QNTreeViewControllerCore();
    ~QNTreeViewControllerCore() override;
    QNTreeViewControllerCore(const QNTreeViewControllerCore &) = delete;
    QNTreeViewControllerCore &operator=(const QNTreeViewControllerCore &) = delete;

    // Fields.
    bool isShowCheckBox() const { return m_isShowCheckBox; }
    void setIsShowCheckBox(bool show) { m_isShowCheckBox = show; }
    bool isShowNumberLabel() const { return m_isShowNumberLabel; }
    void setIsShowNumberLabel(bool show) { m_isShowNumberLabel = show; }
    // With a delegate, the choice of its document; else the policy's own.
    bool isDrawTextWithLabelColor() const;
    void setIsDrawTextWithLabelColor(bool draw) { m_isDrawTextWithLabelColor = draw; }
    // Held weakly: null once the owner let it go.
    QNTreeViewAdapterAlgorithm *adapterAlgo() const;
    void setAdapterAlgo(const std::shared_ptr<QNTreeViewAdapterAlgorithm> &adapter);
    QNTreeViewDataSource *dataSource() override { return m_dataSource; }
    void setDataSource(QNTreeViewDataSource *dataSource);
    // Not owned; the outline controller on screen, none when printing.
    QNTreeViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNTreeViewDelegate *delegate) { m_delegate = delegate; }
    // The seven label colours, label 1 first; used without a delegate.
    const QList<platform::Color> &labelColors() const { return m_labelColors; }
    void setLabelColors(const QList<platform::Color> &colors) { m_labelColors = colors; }

    // Fonts and colours: the value set, else the setting, else the fallback
    // (the user font at 13 pt and 11 pt, the text colour, grey).
    const platform::Font &textFont();
    const platform::Color &textColor();
    const platform::Font &noteFont();
    const platform::Color &noteColor();
    void setTextFont(const platform::Font &font) { m_textFont = font; }
    void setTextColor(const platform::Color &color) { m_textColor = color; }
    void setNoteFont(const platform::Font &font) { m_noteFont = font; }
    void setNoteColor(const platform::Color &color) { m_noteColor = color; }
    // Reload one value from the settings: YES only when the stored data
    // decodes and differs from the current value.
    bool setupTextFont();
    bool setupTextColor();
    bool setupNoteFont();
    bool setupNoteColor();

    // Table view delegate messages.
    void willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                            QNTableColumnBase *tableColumn, std::int64_t index) override;
    void willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView, QNMeasuringCell *cell,
                                                      std::int64_t column, std::int64_t index) override;
    bool showNumberLabelWithTreeView(QNTableView *tableView) override { return m_isShowNumberLabel; }
    // The two fills on a row cell directly.
    void fillCellForDisplay(QNTreeCellCore *cell, std::int64_t column, std::int64_t index);
    void prepareCellForMeasuring(QNTreeCellCore *cell, std::int64_t column, std::int64_t index);

    // Decisions.
    // -1 for none and the root item, else 1 first, 2 middle, 4 last, 5 only.
    std::int64_t tagForItem(const QNNodeRef &item);
    // Inside an outline-style block: 3 while the line goes on below the block,
    // 0 when the block's top is a last or only child; -1 outside a block.
    std::int64_t tagForIndentedItem(const QNNodeRef &item);
    std::int64_t indentLevelForItem(const QNNodeRef &item) override;
    double calcRowHeight();
    void setupDataCell(platform::Cell *cell);
    platform::Color textColorAtColumnIndex(std::int64_t column, std::int64_t index);
    platform::Color textColorForLabel(const QVariant &label);
    // The title colour of an item; the text colour for none.
    platform::Color textColorForItem(const QNNodeRef &item);
    // Null for no colour.
    platform::Color labelColorAtIndex(std::int64_t index) const;
    QVariant labelForItem(const QNNodeRef &item);
    QVariant labelForItemAtColumnRow(std::int64_t column, std::int64_t row);
    int checkStateByItem(const QNNodeRef &item);
    // Null for an empty address.
    QString numberLabelByItemAtColumnRow(std::int64_t column, std::int64_t row);

    // The label number 1 to 7 of a stored value, else 0 (no label): only
    // integers count, so "3", 2.5 and 10^9 are no label.
    static int labelNumber(const QVariant &label);

    // As the owning controller would answer, for views that have the policy
    // as their delegate.
    QNTreeViewControllerCore *core() override { return this; }
    bool showCheckBox() override { return m_isShowCheckBox; }
    bool showNumberLabel() override { return m_isShowNumberLabel; }
    bool isRootItem(const QNNodeRef &item) override;

private:
    struct Memo {
        std::int64_t indentLevel = -1;
        std::int8_t indentedTag = -2; // not yet known
    };
    // Per-item answers of the current matrix build, keyed by hashNumber.
    Memo &memoFor(const QNNode *item);
    void dropMemosIfStale();
    // The top of the outline-style block that the expanded item belongs to.
    QNNodeRef blockTopOf(const QNNodeRef &expanded);
    // The title colour of an item without copying a colour: the text colour
    // itself unless the item's label gives one.
    const platform::Color &titleColorForItem(const QNNodeRef &item, platform::Color &labelColor);

    bool m_isShowCheckBox = false;
    bool m_isShowNumberLabel = false;
    bool m_isDrawTextWithLabelColor = false;
    QNTreeViewAdapterAlgorithm *m_adapterAlgo = nullptr;
    std::weak_ptr<QNTreeViewAdapterAlgorithm> m_adapterOwner;
    QNTreeViewDataSource *m_dataSource = nullptr;
    QNTreeViewDelegate *m_delegate = nullptr;
    std::optional<platform::Font> m_textFont;
    std::optional<platform::Color> m_textColor;
    std::optional<platform::Font> m_noteFont;
    std::optional<platform::Color> m_noteColor;
    QList<platform::Color> m_labelColors;

    std::unordered_map<std::uint64_t, Memo> m_memos;
    // Siblings come in a row: the indent level their parent gives them, for
    // the last parent asked about in this build (-1 for none).
    const QNNode *m_lastParent = nullptr;
    std::uint64_t m_lastParentHash = 0;
    std::int64_t m_lastParentLevel = -1;
    const QNTreeViewAdapterAlgorithm *m_memoAdapter = nullptr;
    std::uint64_t m_memoBuild = 0;
};
