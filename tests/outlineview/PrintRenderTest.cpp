#include "PrintTestSupport.h"

#include <gtest/gtest.h>

using namespace printtest;

TEST(PrintRender, Smoke)
{
    celltest::ensureRowImages();
    Outline outline(QStringLiteral("Groceries+{Milk,Bread,Eggs},Work+{Report,Mail*{Alice,Bob}},Holiday"));
    auto assistant = assistantFor(outline, true);
    assistant->setTreeViewColumnTitles(QVariantList{QStringLiteral("Area"), QStringLiteral("Task")});
    assistant->setPrintViewHeader(true);
    const platform::PrintInfo info = reflected(*assistant, paper());
    QNPrintableViewManager manager(info, assistant);
    assistant->setContentView(manager.contentView());
    const QList<QImage> pages = renderPages(manager, info);
    ASSERT_EQ(pages.size(), 1);
    savePage(pages[0], QStringLiteral("smoke"));
}
