#pragma once

#include "model/QNNode.h"
#include "platform/graphics/Color.h"
#include "platform/print/PrintInfo.h"
#include "platform/text/Font.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

class QNDataSource;
class QWidget;

// What printing asks of the document layer, seen from here. The document,
// its window controller, the controller of the outline view shown in the
// selected tab and the page layout accessory implement these.

// The controller of an outline view: the fonts and colours of its display policy.
class QNPrintOutlineViewController {
public:
    virtual ~QNPrintOutlineViewController() = default;
    virtual platform::Font textFont() const = 0;
    virtual platform::Color textColor() const = 0;
    virtual platform::Font noteFont() const = 0;
    virtual platform::Color noteColor() const = 0;
};

class QNPrintWindowController {
public:
    virtual ~QNPrintWindowController() = default;
    // 1 when the selected tab shows its tree view, 0 for its list view.
    virtual std::int64_t selectedView() const = 0;
    // The root item of the selected tab; none without one.
    virtual QNNodeRef rootItem() const = 0;
    // The controller of mainView, the outline view shown in the selected tab.
    virtual QNPrintOutlineViewController *mainViewController() const = 0;
    // Of the selected tab's tree view, also when the list view is shown.
    // Numbers and strings as stored; they may come from files.
    virtual QVariantList treeViewColumnWidthesToStore() const = 0;
    virtual QVariantList treeViewColumnTitlesToStore() const = 0;
    // The document's title when it has one (also empty), else the window's.
    virtual QString titleForPrint() const = 0;
    // The document window: the print progress panel is shown on it.
    virtual QWidget *window() const { return nullptr; }
};

class QNPrintDocument {
public:
    virtual ~QNPrintDocument() = default;
    // None only for a document without a window controller.
    virtual QNPrintWindowController *windowControllerForMainWindow() const = 0;
    virtual QNDataSource *dataSource() const = 0;
    virtual bool showCheckBox() const = 0;
    virtual bool showNumberLabel() const = 0;
    virtual bool drawTextWithLabelColor() const = 0;
    // A copy of the seven label colours, label 1 first.
    virtual QList<platform::Color> copyLabelColors() const = 0;
    // The title of the document properties; none when there is none.
    virtual std::optional<QString> title() const = 0;
    // The document's own print info.
    virtual platform::PrintInfo printInfo() const { return platform::PrintInfo::sharedPrintInfo(); }
    // The path of the document's file; none for a document never saved.
    virtual std::optional<QString> fileURL() const { return std::nullopt; }
};

class QNPageLayoutAccessory {
public:
    virtual ~QNPageLayoutAccessory() = default;
    // Centimetres as strings; none when unset.
    virtual std::optional<QString> topMargin() const = 0;
    virtual std::optional<QString> bottomMargin() const = 0;
    virtual std::optional<QString> leftMargin() const = 0;
    virtual std::optional<QString> rightMargin() const = 0;
    // 0 as laid out, 1 fit the page, 2 fit the width.
    virtual std::int32_t treeViewOption() const = 0;
    // 0 colour, 1 black and white.
    virtual std::int32_t colorOption() const = 0;
    virtual bool printHeaderFooter() const = 0;
    virtual bool printHeaderFooterFileName() const = 0;
    virtual bool printHeaderFooterTitle() const = 0;
    virtual bool printHeaderFooterDateAndTime() const = 0;
    virtual bool printHeaderFooterPageNumber() const = 0;
};
