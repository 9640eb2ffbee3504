/*
 * Tests the composition of page headers and footers from a default text laid out as left, tab,
 * tab, right, plus a source of switches and names. The title, or the file name when there is no
 * title, goes in front of the header. The file name goes in front of the footer only when the
 * title took the header. Turning a date or page switch off cuts the text after the last tab. The
 * tests also cover tab stops taken from the running print operation, shortening of long names, and
 * the switch defaults of the printed table and view classes.
 */
#include "PrintTestSupport.h"

#include "outlineview/QNPrintHeaderFooter.h"

#include <gtest/gtest.h>

using platform::AttributedString;
using platform::ParagraphStyle;
using platform::PrintInfo;

namespace {

// All five switches start on and custom tab stops start off; each case changes only what it tests.
struct Switches : QNPrintHeaderFooterSource {
    bool all = true, fileName = true, title = true, dateAndTime = true, pageNumber = true, custom = false;
    QString titleText, fileNameText;
    bool printHeaderFooter() const override { return all; }
    bool printHeaderFooterFileName() const override { return fileName; }
    bool printHeaderFooterTitle() const override { return title; }
    bool printHeaderFooterDateAndTime() const override { return dateAndTime; }
    bool printHeaderFooterPageNumber() const override { return pageNumber; }
    QString printTitle() const override { return titleText; }
    QString printFileName() const override { return fileNameText; }
    bool needsCustomHeaderFooterTabStops() const override { return custom; }
};

// The default texts carry a 9-point user font, which a composed header must keep at its first
// character.
const AttributedString::Attributes defaultAttributes{
    {platform::FontAttributeName, QVariant::fromValue(platform::Font::userFontOfSize(9))}};
const AttributedString defaultHeader(QStringLiteral("Job\t\t1/2/26 10:00"), defaultAttributes);
const AttributedString defaultFooter(QStringLiteral("\t\tPage 3"), defaultAttributes);

// Reads the paragraph style at index 0, so the text must not be empty; callers check the length
// first.
ParagraphStyle styleOf(const AttributedString &text)
{
    return text.attributeAtIndex(platform::ParagraphStyleAttributeName, 0).value<ParagraphStyle>();
}

} // namespace

TEST(PrintHeaderFooter, SwitchesAndNamesComposeHeaderAndFooter)
{
    struct Case {
        const char *name;
        std::function<void(Switches &)> set;
        const char *header;
        const char *footer;
    } cases[] = {
        {"all on, titled and saved", [](Switches &) {}, "Plans\t\t1/2/26 10:00", "plans.plovo\t\tPage 3"},
        {"all on, no title: the file name takes the header", [](Switches &s) { s.titleText.clear(); },
         "plans.plovo\t\t1/2/26 10:00", "\t\tPage 3"},
        {"title off, file name on", [](Switches &s) { s.title = false; }, "plans.plovo\t\t1/2/26 10:00",
         "\t\tPage 3"},
        {"both names off: the header starts with its tab", [](Switches &s) { s.title = s.fileName = false; },
         "\t\t1/2/26 10:00", "\t\tPage 3"},
        {"file name switch on with an empty name", [](Switches &s) { s.titleText.clear(); s.fileNameText.clear(); },
         "\t\t1/2/26 10:00", "\t\tPage 3"},
        {"date and time off", [](Switches &s) { s.dateAndTime = false; }, "Plans\t\t", "plans.plovo\t\tPage 3"},
        {"page number off", [](Switches &s) { s.pageNumber = false; }, "Plans\t\t1/2/26 10:00", "plans.plovo\t\t"},
        {"everything off", [](Switches &s) { s.all = false; }, "", ""},
        {"names are one line", [](Switches &s) { s.titleText = QStringLiteral("a\tb\nc\u2029d"); },
         "a b c d\t\t1/2/26 10:00", "plans.plovo\t\tPage 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Switches s;
        s.titleText = QStringLiteral("Plans");
        s.fileNameText = QStringLiteral("plans.plovo");
        // The case tweak runs after the default names are set, so it can clear or replace them.
        c.set(s);
        const AttributedString header = QNPrintHeaderFooter::pageHeader(s, defaultHeader);
        const AttributedString footer = QNPrintHeaderFooter::pageFooter(s, defaultFooter);
        EXPECT_EQ(header.string(), QString::fromUtf8(c.header));
        EXPECT_EQ(footer.string(), QString::fromUtf8(c.footer));
        // An empty header has no character to read attributes from, so the checks are skipped for
        // it.
        if (header.length() > 0) {
            // Headers get middle truncation so a long name does not push out the right-hand part.
            EXPECT_EQ(styleOf(header).lineBreakMode, platform::LineBreakMode::TruncatingMiddle);
            EXPECT_EQ(header.attributeAtIndex(platform::FontAttributeName, 0),
                      defaultAttributes.value(platform::FontAttributeName));
        }
    }
}

// Cuts only happen past a tab that is not the text's last character.
TEST(PrintHeaderFooter, TabCutsNeedATabBeforeTheEnd)
{
    struct Case {
        const char *defaultText;
        const char *header;
    } cases[] = {
        {"Job", "NameJob"},          // no tab: nothing deleted, the name goes in front
        {"Job\t", "NameJob\t"},      // the tab is last: nothing deleted
        {"Job\tDate", "Name\t"},     // date and time off cuts after the last tab
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaultText);
        Switches s;
        s.titleText = QStringLiteral("Name");
        // With the date switch off, a cut happens only when a tab comes before the last character,
        // as the three cases show.
        s.dateAndTime = false;
        const AttributedString header =
            QNPrintHeaderFooter::pageHeader(s, AttributedString(QString::fromUtf8(c.defaultText), defaultAttributes));
        EXPECT_EQ(header.string(), QString::fromUtf8(c.header));
    }
}

// Custom tab stops span the running operation's imageable width; without an
// operation they collapse to 0.
TEST(PrintHeaderFooter, TabStopsFollowTheRunningOperation)
{
    using platform::TextAlignment;
    // Flattens the tabs to alignment and location pairs so that lists can be compared.
    const auto locations = [](const QList<platform::TextTab> &tabs) {
        QList<std::pair<TextAlignment, double>> out;
        for (const platform::TextTab &tab : tabs)
            out.append({tab.alignment, tab.location});
        return out;
    };
    // Called outside any print operation, all three stops sit at 0.
    EXPECT_EQ(locations(QNPrintHeaderFooter::tabStops()),
              (QList<std::pair<TextAlignment, double>>{
                  {TextAlignment::Left, 0}, {TextAlignment::Center, 0}, {TextAlignment::Right, 0}}));

    // drawRect runs inside the operation, so tabStops sees its imageable width there. The same
    // call also checks that a header built with custom stops uses exactly those stops.
    struct Probe : platform::PrintableView {
        QList<platform::TextTab> seen;
        Switches custom;
        QRectF bounds() const override { return QRectF(0, 0, 10, 10); }
        void drawRect(QPainter &, const QRectF &) override
        {
            seen = QNPrintHeaderFooter::tabStops();
            custom.custom = true;
            EXPECT_EQ(styleOf(QNPrintHeaderFooter::pageHeader(custom, defaultPageHeader())).tabStops, seen);
        }
    } probe;
    platform::PrintOperation operation(probe, printtest::paper(612, 792, 36));
    // drawRect is called during this run, so probe.seen is filled when it returns. Paper 612 wide
    // inset by 18 on each side gives 576, with the centre at 288.
    operation.runWithImages();
    // Without a printer the imageable area is the paper inset by 18 points.
    EXPECT_EQ(locations(probe.seen),
              (QList<std::pair<TextAlignment, double>>{
                  {TextAlignment::Left, 0}, {TextAlignment::Center, 288}, {TextAlignment::Right, 576}}));
}

// A name of over a million characters is cut in the middle to at most MaximumNameLength plus one
// character for the ellipsis, keeping its head and tail. A short name comes back unchanged.
TEST(PrintHeaderFooter, LongNamesAreShortenedInTheMiddleBeforeComposing)
{
    const QString huge = QStringLiteral("head") + QString(1 << 20, u'x') + QStringLiteral("tail");
    const QString name = QNPrintHeaderFooter::printableName(huge);
    EXPECT_LE(name.size(), QNPrintHeaderFooter::MaximumNameLength + 1);
    EXPECT_TRUE(name.startsWith(QStringLiteral("head")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("tail")));
    EXPECT_TRUE(name.contains(QChar(0x2026)));
    EXPECT_EQ(QNPrintHeaderFooter::printableName(QStringLiteral("short")), QStringLiteral("short"));
}

// The printed table view: switches start on, names never null.
TEST(PrintHeaderFooter, PrintedTableViewStartsWithEverySwitchOn)
{
    // Clearing the file name with nullopt still yields an empty, non-null string.
    QNPrintableTableView table;
    EXPECT_TRUE(table.printHeaderFooter());
    EXPECT_TRUE(table.printHeaderFooterFileName());
    EXPECT_TRUE(table.printHeaderFooterTitle());
    EXPECT_TRUE(table.printHeaderFooterDateAndTime());
    EXPECT_TRUE(table.printHeaderFooterPageNumber());
    EXPECT_FALSE(table.needsCustomHeaderFooterTabStops());
    EXPECT_FALSE(table.isPlaceBottomInsetSpace());
    EXPECT_FALSE(table.printTitle().isNull());
    EXPECT_FALSE(table.printFileName().isNull());
    table.setPrintFileName(std::nullopt);
    EXPECT_EQ(table.printFileName(), QString());
    EXPECT_FALSE(table.printFileName().isNull());

    // A printable view without a table reports the header and footer off. Once linked, it reads
    // the table's values at call time, so a title set after the link is still seen.
    QNPrintableView view;
    EXPECT_FALSE(view.printHeaderFooter()) << "without a table view";
    view.setViewForPrint(&table);
    table.setPrintTitle(QStringLiteral("T"));
    table.setPrintHeaderFooterPageNumber(false);
    EXPECT_EQ(view.printTitle(), QStringLiteral("T"));
    EXPECT_FALSE(view.printHeaderFooterPageNumber());
    EXPECT_TRUE(view.printHeaderFooterDateAndTime());
}
