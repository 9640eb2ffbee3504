/*
 * Helpers shared by the printing tests. Outline builds items in a QNDataSource, from text notation
 * or by hand, and finds them by title. paper makes a PrintInfo with equal margins, and
 * assistantFor sets up a QNPrintAssistant with every header and footer part switched on. The fake
 * window controller and fake document answer the print interfaces with fixed fonts, colours,
 * titles and settings. renderPages prints to images, reflected applies the assistant's options to
 * a print info, and savePage writes pages out as PNG when asked.
 */
#pragma once

// Outlines in a data source, fake documents and print runs for the printing tests.

#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "outlineview/QNPrintAssistant.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNPrintableView.h"
#include "outlineview/QNPrintableViewManager.h"
#include "outlineview/QNPrintingServices.h"
#include "platform/print/PrintOperation.h"
#include "tests/outlineview/CellTestSupport.h"
#include "tests/support/OutlineNotation.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

namespace printtest {

// Data key under which every item's title is stored.
inline const QString Title = QStringLiteral("title");

// An outline in a data source. Text "A+{B,C},D": '+' expands an item
// normally, '*' with outline style; braces hold its children.
struct Outline {
    QNDataSource dataSource;
    // Items by title; when a title repeats, only the last item added is kept.
    QHash<QString, QNNodeRef> items;

    Outline() = default;
    explicit Outline(const QString &text)
    {
        // The parser calls add for each name it reads, so every parsed item is also indexed in
        // items.
        testsupport::parseOutlineNotation(text, dataSource.rootItem(), [this](const QNNodeRef &parent, const QString &name) { return add(parent, name); }, true);
    }
    QNNodeRef root() const { return dataSource.rootItem(); }
    // An unknown name gives a default-constructed reference.
    QNNodeRef operator[](const char *name) const { return items.value(QString::fromLatin1(name)); }
    // Creates the item, stores its title under Title, appends it to the parent's children and
    // indexes it by title.
    QNNodeRef add(const QNNodeRef &parent, const QString &title)
    {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(title, Title);
        parent->addChild(item);
        items.insert(title, item);
        return item;
    }
};

// The defaults give 612 by 792 points with 36 on every side.
inline platform::PrintInfo paper(double width = 612, double height = 792, double margin = 36)
{
    platform::PrintInfo info;
    info.setPaperSize(QSizeF(width, height));
    info.setTopMargin(margin);
    info.setBottomMargin(margin);
    info.setLeftMargin(margin);
    info.setRightMargin(margin);
    return info;
}

// An assistant set up the way the preview generator fills one: through its setters.
inline std::shared_ptr<QNPrintAssistant> assistantFor(Outline &outline, bool tree, double marginCm = 1.27)
{
    // Margins here are in centimetres, with 1.27 as the default. Every header and footer part is
    // switched on, so tests turn parts off rather than on.
    auto assistant = std::make_shared<QNPrintAssistant>();
    assistant->setDataSource(&outline.dataSource);
    assistant->setRootItem(outline.root());
    assistant->setTreeViewSelected(tree);
    assistant->setTextFont(platform::Font::userFontOfSize(12));
    assistant->setTextColor(platform::Color::blackColor());
    assistant->setTopMargin(marginCm);
    assistant->setBottomMargin(marginCm);
    assistant->setLeftMargin(marginCm);
    assistant->setRightMargin(marginCm);
    assistant->setPrintHeaderFooter(true);
    assistant->setPrintHeaderFooterFileName(true);
    assistant->setPrintHeaderFooterTitle(true);
    assistant->setPrintHeaderFooterDateAndTime(true);
    assistant->setPrintHeaderFooterPageNumber(true);
    return assistant;
}

// Fixed fonts and colours: 12-point black text and 10-point grey notes.
struct FakeOutlineController : QNPrintOutlineViewController {
    platform::Font textFont() const override { return platform::Font::userFontOfSize(12); }
    platform::Color textColor() const override { return platform::Color::blackColor(); }
    platform::Font noteFont() const override { return platform::Font::userFontOfSize(10); }
    platform::Color noteColor() const override { return platform::Color::grayColor(); }
};

struct FakeWindowController : QNPrintWindowController {
    // Defaults: view 1 selected, no widths or titles, a fixed window title and no window.
    std::int64_t selected = 1;
    QNNodeRef root;
    FakeOutlineController controller;
    QVariantList widths;
    QVariantList titles;
    QString printTitle = QStringLiteral("Window Title");
    QWidget *documentWindow = nullptr;
    std::int64_t selectedView() const override { return selected; }
    QNNodeRef rootItem() const override { return root; }
    QNPrintOutlineViewController *mainViewController() const override
    {
        // The accessor is const but hands out a non-const pointer to the member, hence the
        // const_cast.
        return const_cast<FakeOutlineController *>(&controller);
    }
    QVariantList treeViewColumnWidthesToStore() const override { return widths; }
    QVariantList treeViewColumnTitlesToStore() const override { return titles; }
    QString titleForPrint() const override { return printTitle; }
    QWidget *window() const override { return documentWindow; }
};

struct FakeDocument : QNPrintDocument {
    FakeWindowController *windowController = nullptr;
    QNDataSource *source = nullptr;
    std::optional<QString> propertiesTitle;
    std::optional<QString> url;
    // Starts from the default paper.
    platform::PrintInfo info = paper();
    QNPrintWindowController *windowControllerForMainWindow() const override { return windowController; }
    QNDataSource *dataSource() const override { return source; }
    bool showCheckBox() const override { return false; }
    bool showNumberLabel() const override { return false; }
    bool drawTextWithLabelColor() const override { return false; }
    QList<platform::Color> copyLabelColors() const override { return {}; }
    std::optional<QString> title() const override { return propertiesTitle; }
    platform::PrintInfo printInfo() const override { return info; }
    std::optional<QString> fileURL() const override { return url; }
};

// The print info an operation runs with: the assistant's options applied.
inline platform::PrintInfo reflected(const QNPrintAssistant &assistant, const platform::PrintInfo &info)
{
    return assistant.printInfoReflectedOptions(info);
}

// Pages as images, 1 px per point.
inline QList<QImage> renderPages(QNPrintableViewManager &manager, const platform::PrintInfo &info)
{
    // Runs over the manager's view in printing with info exactly as given, so pass a reflected
    // info to get the assistant's options.
    platform::PrintOperation operation(*manager.viewInPrinting(), info);
    return operation.runWithImages();
}

// Where pages are looked at: LOVO_PRINT_PNG_DIR, when set, receives them.
inline void savePage(const QImage &image, const QString &name)
{
    // When the variable is unset or empty nothing is written; otherwise the page is saved as
    // <dir>/<name>.png.
    const QByteArray dir = qgetenv("LOVO_PRINT_PNG_DIR");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace printtest
