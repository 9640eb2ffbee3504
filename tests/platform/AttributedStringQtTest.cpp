/*
 * Checks the conversion between AttributedString and Qt's QTextDocument in both directions.
 * setDocumentAttributedString fills a document from runs of attributes, and
 * attributedStringFromDocument reads one back. fragmentFromAttributedString and
 * attributedStringFromFragment do the same through a QTextDocumentFragment. The tests require that
 * an unchanged round trip gives an equal string. They also require that block and character
 * formats reflect paragraph styles, fonts, colours and links, and that edits made with a
 * QTextCursor come back as attributes. Finally, followDocumentChange, fed from contentsChange,
 * must keep a copy equal to a fresh whole reading.
 */
#include "platform/text/AttributedStringQt.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;
using namespace platform::qt;
using Attrs = AttributedString::Attributes;

namespace {

// Builds 32 characters in five runs whose lengths, 6+5+7+5+9, add to 32. "Title " and "line\n"
// share the centred style, so the first paragraph and its newline are centred. "second ", "para "
// and "with link" carry the spaced style with one right tab at 120.
AttributedString richSample()
{
    ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;
    centred.headIndent = 10;
    centred.firstLineHeadIndent = 20;
    ParagraphStyle spaced;
    spaced.paragraphSpacing = 6;
    spaced.tabStops = {TextTab{TextAlignment::Right, 120, {}, {}}};
    const QVariant helvetica = QVariant::fromValue(Font("Helvetica", 13));
    const QVariant boldItalic = QVariant::fromValue(Font("LiberationSerif-BoldItalic", 11.5));
    const QVariant red = QVariant::fromValue(Color::colorWithCalibratedRed(1, 0, 0));
    // Color::textColor and a plain string shadow have no direct Qt format, yet the round trip test
    // still expects them back equal.
    const QVariant named = QVariant::fromValue(Color::textColor());
    return AttributedString::fromRuns(
        "Title line\nsecond para with link",
        {{6, {{FontAttributeName, helvetica}, {ParagraphStyleAttributeName, QVariant::fromValue(centred)}}},
         {5, {{FontAttributeName, boldItalic}, {ForegroundColorAttributeName, red},
              {UnderlineStyleAttributeName, 0x9}, {ParagraphStyleAttributeName, QVariant::fromValue(centred)}}},
         {7, {{FontAttributeName, helvetica}, {ForegroundColorAttributeName, named},
              {ShadowAttributeName, QVariant("kept as it came")}, {ParagraphStyleAttributeName, QVariant::fromValue(spaced)}}},
         {5, {{StrikethroughStyleAttributeName, 1}, {BackgroundColorAttributeName, red},
              {ParagraphStyleAttributeName, QVariant::fromValue(spaced)}}},
         {9, {{LinkAttributeName, QVariant::fromValue(QUrl("https://example.com/x"))},
              {ParagraphStyleAttributeName, QVariant::fromValue(spaced)}}}});
}

} // namespace

// Each sample, the empty one included, must survive both the document path and the fragment path
// with no attribute lost or added.
TEST(AttributedStringQt, UnchangedTextComesBackEqual)
{
    const AttributedString samples[] = {
        richSample(),
        AttributedString("plain, no attributes"),
        AttributedString("two\nlines"),
        AttributedString(),
    };
    for (const auto &s : samples) {
        QTextDocument document;
        setDocumentAttributedString(document, s);
        EXPECT_EQ(document.toPlainText(), s.string());
        EXPECT_EQ(attributedStringFromDocument(document), s) << s.string().toStdString();
        EXPECT_EQ(attributedStringFromFragment(fragmentFromAttributedString(s)), s) << s.string().toStdString();
    }
}

TEST(AttributedStringQt, FormatsShowTheAttributes)
{
    QTextDocument document;
    setDocumentAttributedString(document, richSample(), 72);
    QTextBlock first = document.begin();
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(first.blockFormat().leftMargin(), 10);
    // textIndent is relative to leftMargin: firstLineHeadIndent 20 minus headIndent 10 gives 10.
    EXPECT_EQ(first.blockFormat().textIndent(), 10);
    QTextBlock second = first.next();
    EXPECT_EQ(second.blockFormat().bottomMargin(), 6);
    ASSERT_EQ(second.blockFormat().tabPositions().size(), 1);
    EXPECT_EQ(second.blockFormat().tabPositions()[0].type, QTextOption::RightTab);

    QTextCursor c(&document);
    c.setPosition(8); // inside "line"
    // A cursor's charFormat is that of the character before it, here index 7. So this reads the
    // bold italic red run, not the Helvetica one before it.
    QTextCharFormat f = c.charFormat();
    EXPECT_EQ(f.font().family(), "Liberation Serif");
    EXPECT_DOUBLE_EQ(f.font().pointSizeF(), 11.5);
    EXPECT_TRUE(f.font().bold());
    EXPECT_TRUE(f.font().italic());
    EXPECT_EQ(f.foreground().color(), QColor(Qt::red));
    EXPECT_EQ(f.underlineStyle(), QTextCharFormat::SingleUnderline) << "double underline draws as single";
    // At the end the format is that of the last character, which lies in the link run.
    c.setPosition(document.toPlainText().size());
    f = c.charFormat();
    EXPECT_TRUE(f.isAnchor());
    EXPECT_EQ(f.anchorHref(), "https://example.com/x");
}

TEST(AttributedStringQt, EditsInTheDocumentBecomeAttributes)
{
    const AttributedString original("abcdef", {{FontAttributeName, QVariant::fromValue(Font("LiberationSans", 13))}});
    QTextDocument document;
    setDocumentAttributedString(document, original);
    QTextCursor c(&document);
    // Selects "cd", indices 2 and 3. The merged char format touches only them, while the block
    // format applies to the whole paragraph.
    c.setPosition(2);
    c.setPosition(4, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(0, 0, 255));
    bold.setFontStrikeOut(true);
    c.mergeCharFormat(bold);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    c.mergeBlockFormat(right);

    const AttributedString back = attributedStringFromDocument(document);
    ASSERT_EQ(back.string(), "abcdef");
    const Font unchanged = back.attributeAtIndex(FontAttributeName, 0).value<Font>();
    EXPECT_EQ(unchanged, Font("LiberationSans", 13));
    Range r;
    // The effective range of the font at index 2 must be exactly the selection, location 2 and
    // length 2, so the bold font neither spreads nor splits. Its name gains the -Bold suffix while
    // the size stays 13.
    const Font changed = back.attributeAtIndex(FontAttributeName, 2, &r).value<Font>();
    EXPECT_EQ(r, Range(2, 2));
    EXPECT_EQ(changed.fontName(), "LiberationSans-Bold");
    EXPECT_NEAR(changed.pointSize(), 13, 0.01);
    EXPECT_EQ(back.attributeAtIndex(ForegroundColorAttributeName, 3).value<Color>(),
              Color::colorWithCalibratedRed(0, 0, 1));
    EXPECT_EQ(back.attributeAtIndex(StrikethroughStyleAttributeName, 3).toInt(), 1);
    // Characters outside the selection must get no valid strikethrough value at all.
    EXPECT_FALSE(back.attributeAtIndex(StrikethroughStyleAttributeName, 0).isValid());
    EXPECT_EQ(back.attributeAtIndex(ParagraphStyleAttributeName, 0).value<ParagraphStyle>().alignment,
              TextAlignment::Right);
}

TEST(AttributedStringQt, AttributeValuesOfTheWrongClassAreCarriedAlong)
{
    // A string, an integer, another string and a list stand where a Font, Color, ParagraphStyle
    // and colour belong. They must come back unchanged rather than be dropped or converted.
    const AttributedString odd("odd values", {{FontAttributeName, "Helvetica"},
                                              {ForegroundColorAttributeName, 7},
                                              {ParagraphStyleAttributeName, "centred"},
                                              {UnderlineColorAttributeName, QVariantList{1, 2}}});
    QTextDocument document;
    setDocumentAttributedString(document, odd);
    EXPECT_EQ(document.toPlainText(), "odd values");
    EXPECT_EQ(attributedStringFromDocument(document), odd);
}

// The text followed change by change stays what reading the whole document
// gives; the changes typing makes inside a paragraph are followed, those
// across paragraphs are left to a whole reading.
TEST(AttributedStringQt, FollowedChangesGiveWhatTheWholeDocumentGives)
{
    // Follows requires followDocumentChange to succeed, ReadsAgain requires it to decline, and
    // Either leaves the outcome unchecked.
    enum Expect { Follows, ReadsAgain, Either };
    QTextCharFormat red;
    red.setForeground(Qt::red);
    red.setFontItalic(true);
    QTextDocument document;
    // Computed at each call because earlier cases move the start of the second paragraph.
    auto second = [&] { return document.findBlockByNumber(1).position(); };
    struct Case {
        const char *what;
        std::function<void(QTextCursor &)> edit;
        Expect expect;
    } cases[] = {
        {"a key at the end", [](QTextCursor &c) { c.movePosition(QTextCursor::End); c.insertText("x"); }, Follows},
        {"a key inside the first paragraph", [](QTextCursor &c) { c.setPosition(3); c.insertText("y"); }, Follows},
        {"a key at a run's edge", [](QTextCursor &c) { c.setPosition(6); c.insertText("z"); }, Follows},
        {"a coloured key", [&](QTextCursor &c) { c.setPosition(8); c.insertText("w", red); }, Follows},
        {"a delete", [](QTextCursor &c) { c.setPosition(4); c.deleteChar(); }, Follows},
        {"a selection typed over across runs",
         [](QTextCursor &c) { c.setPosition(16); c.setPosition(21, QTextCursor::KeepAnchor); c.insertText("Q"); }, Follows},
        {"a format change inside a paragraph",
         [&](QTextCursor &c) { c.setPosition(14); c.setPosition(18, QTextCursor::KeepAnchor); c.mergeCharFormat(red); }, Follows},
        {"a key starting the second paragraph", [&](QTextCursor &c) { c.setPosition(second()); c.insertText("S"); }, Either},
        {"the second paragraph's first character deleted", [&](QTextCursor &c) { c.setPosition(second()); c.deleteChar(); }, Either},
        {"a paragraph break", [](QTextCursor &c) { c.setPosition(5); c.insertText("\n"); }, ReadsAgain},
        {"paragraphs joined", [&](QTextCursor &c) { c.setPosition(second()); c.deletePreviousChar(); }, ReadsAgain},
        {"a next line inside a paragraph", [](QTextCursor &c) { c.setPosition(2); c.insertText(QString(QChar(0x85))); }, ReadsAgain},
        {"a key after it", [](QTextCursor &c) { c.setPosition(3); c.insertText("n"); }, Either},
        {"a paragraph restyled",
         [](QTextCursor &c) {
             // Merging a block format at the end restyles the last paragraph without changing any
             // text.
             c.movePosition(QTextCursor::End);
             QTextBlockFormat f;
             f.setAlignment(Qt::AlignRight);
             c.mergeBlockFormat(f);
         },
         ReadsAgain},
        {"all removed", [](QTextCursor &c) { c.select(QTextCursor::Document); c.removeSelectedText(); }, Either},
        {"a key into nothing", [](QTextCursor &c) { c.insertText("k"); }, Either},
    };
    // A document tells of its changes once it has a layout, as an editor's has.
    document.documentLayout();
    // Filled before the handler is connected, so this initial load is not followed and text starts
    // from a whole reading.
    setDocumentAttributedString(document, richSample());
    AttributedString text = attributedStringFromDocument(document);
    bool followed = false;
    // When followDocumentChange declines, the handler rereads the whole document. So text stays
    // correct either way, and followed records which route was taken.
    QObject::connect(&document, &QTextDocument::contentsChange, [&](int from, int removed, int added) {
        followed = followDocumentChange(text, document, from, removed, added);
        if (!followed)
            text = attributedStringFromDocument(document);
    });
    // Cases run in order on one document, so each edits the text the previous ones left.
    for (const Case &c : cases) {
        QTextCursor cursor(&document);
        c.edit(cursor);
        // Checked after every edit, including those that were followed, so a followed change that
        // drifts from the whole reading fails here.
        EXPECT_EQ(text, attributedStringFromDocument(document)) << c.what;
        if (c.expect != Either)
            EXPECT_EQ(followed, c.expect == Follows) << c.what;
    }
}
