/*
 * Drives the platform text system from attributed string to pixels and checks it against readings
 * made outside it. Most tests build a Stack, in which a TextStorage feeds a LayoutManager that
 * lays text into one TextContainer; some call textlayout::TextLines directly. Results are checked
 * against reference font metrics at 72 dpi, against ink found by scanning QImage pixels, against a
 * paint engine that counts text items, and against text operators read back from PDF content
 * streams. Many tests lay the same text out two ways and require identical lines: measuring
 * shortcut against full layout, pieces against one whole paragraph, and pieces laid out ahead in
 * other threads against pieces laid out in turn. The last test compares thread processor time for
 * 4,000 and 8,000 fonts.
 */
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/AttributedStringQt.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/RTFWriter.h"
#include "platform/text/StringDrawing.h"
#include "platform/text/TextCheckingResult.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextLayoutEngine.h"
#include "platform/text/TextStorage.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include <cmath>
#include <ctime>

using namespace platform;

namespace {

// Wraps a Font in a QVariant so it can stand as the value of FontAttributeName in an attribute
// dictionary.
QVariant fontValue(const QString &name, double size)
{
    return QVariant::fromValue(Font(name, size));
}

// Builds a string of one run whose only attribute is its font, 12 points of the face named in the
// default argument unless given.
AttributedString text(const QString &string, double size = 12.0, const QString &font = QStringLiteral("Helvetica"))
{
    return AttributedString(string, {{FontAttributeName, fontValue(font, size)}});
}

// The stack a text cell keeps: storage, layout manager without font leading,
// one container of the given width, unbounded height, padding 2.
struct Stack {
    // Takes ownership of the manager passed to addLayoutManager as a unique_ptr, so the raw
    // pointers below stay valid as long as the Stack does.
    TextStorage storage;
    // Non-owning, taken from addLayoutManager's return value, because the unique_ptr it came from
    // is empty after the move.
    LayoutManager *layoutManager;
    // Non-owning, taken from addTextContainer's return value; the manager holds the container.
    TextContainer *container;

    // Defaults to a 16-point container with the measuring shortcut allowed, so each test names any
    // other width or path it needs.
    explicit Stack(double width = 16.0, bool shortcut = true)
    {
        auto manager = std::make_unique<LayoutManager>();
        manager->setTypesetterBehavior(1);
        manager->setUsesFontLeading(false);
        manager->setAllowsMeasuringShortcut(shortcut);
        // A height of LargestSize leaves width as the only limit on where lines go, so every
        // character gets laid out.
        auto box = std::make_unique<TextContainer>(QSizeF(width, TextContainer::LargestSize));
        box->setLineFragmentPadding(2.0);
        // The container goes into the manager before the manager is moved into the storage, while
        // the local unique_ptr still points at it.
        container = manager->addTextContainer(std::move(box));
        layoutManager = storage.addLayoutManager(std::move(manager));
    }
    // Keeps the height at LargestSize, so only the wrap width changes between measurements.
    void setWidth(double width) { container->setContainerSize(QSizeF(width, TextContainer::LargestSize)); }
    QRectF measure()
    {
        // The glyph range is asked for first so that layout has run for this container before the
        // used rect is read.
        layoutManager->glyphRangeForTextContainer(container);
        return layoutManager->usedRectForTextContainer(container);
    }
};

// Font metrics as an independent reader sees them: the font sized 1 point to
// 1 unit on a 72-dpi device, unhinted.
QFontMetricsF referenceMetrics(const Font &font)
{
    // Made once and shared by all calls. 2835 dots per meter is 2835 × 0.0254 ≈ 72 dots per inch,
    // so one point is one pixel on it.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    // Converts at 72 dpi to match the device, so metrics come out in points.
    QFont qfont = font.toQFontForDpi(72);
    // Without hinting the metrics keep their fractions instead of being rounded to whole pixels,
    // and can be compared with EXPECT_DOUBLE_EQ.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    // Rebinding the font to the device makes the metrics follow its 72-dpi resolution rather than
    // the screen's.
    return QFontMetricsF(QFont(qfont, &device), &device);
}

// The pixel size is the logical size times ratio and the device pixel ratio is set, so painters
// draw in logical units: 300 × 200 at ratio 2 is a 600 × 400 pixel image. The white fill leaves
// only drawn pixels counting as ink.
QImage blankImage(int width, int height, double ratio = 1.0)
{
    QImage image(int(width * ratio), int(height * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// Any pixel darker than a gray of 200 out of 255 counts, so antialiased glyph edges count as well
// as solid strokes; the white fill never does.
bool isInk(QRgb pixel)
{
    return qGray(pixel) < 200;
}

// Rows of the image that hold ink, as bands [first, last].
QList<QPair<int, int>> inkBands(const QImage &image)
{
    // A row counts as ink if any of its pixels does. An ink row after a blank row opens a band,
    // each later ink row extends it, and a blank row closes it: ink on rows 3, 4, 5 and 9 gives
    // [3, 5] and [9, 9].
    QList<QPair<int, int>> bands;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        // Stops at the first ink pixel of the row, since one is enough.
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = isInk(image.pixel(x, y));
        if (ink && !inBand)
            bands.append({y, y});
        if (ink)
            bands.last().second = y;
        inBand = ink;
    }
    return bands;
}

// Unions a 1 × 1 rect per ink pixel. With no ink the rect stays null, which the tests use to mean
// that nothing was drawn.
QRect inkBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Long enough that at 12 points it measures over 200 points on one line, so narrower containers
// must wrap it.
const QString kSentence = QStringLiteral("The outline keeps every title and note in one tree of items");

} // namespace

// With no text the used rect is null and the glyph range empty. The default line height must then
// equal ascent plus descent from the reference metrics at 9, 12 and 146 points.
TEST(TextLayout, EmptyTextMeasuresAtTheDefaultLineHeightOfItsFont)
{
    Stack stack(200);
    EXPECT_EQ(stack.measure(), QRectF());
    EXPECT_EQ(stack.layoutManager->glyphRangeForTextContainer(stack.container), Range(0, 0));
    for (double size : {9.0, 12.0, 146.0}) {
        const Font font(QStringLiteral("Helvetica"), size);
        const QFontMetricsF metrics = referenceMetrics(font);
        EXPECT_DOUBLE_EQ(stack.layoutManager->defaultLineHeightForFont(font), metrics.ascent() + metrics.descent());
        // Sized in points whatever the screen: as many ems as the face's own design gives.
        QFont design = font.toQFontForDpi(72);
        // Measured at 1000 pixels, ascent plus descent over 1000 is the face's own height per em,
        // with little rounding left.
        design.setPixelSize(1000);
        design.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF em(design);
        // Line height divided by point size is the manager's height per em; it may differ from the
        // face's design figure by at most a tenth of an em.
        EXPECT_NEAR(stack.layoutManager->defaultLineHeightForFont(font) / size, (em.ascent() + em.descent()) / 1000,
                    0.1);
    }
}

TEST(TextLayout, HeightFollowsWrappingAtEachWidthAndPaddingBoundsTheLines)
{
    // Each check runs on both paths, with the measuring shortcut allowed and forbidden.
    for (bool shortcut : {true, false}) {
        SCOPED_TRACE(shortcut);
        Stack stack(1000, shortcut);
        stack.storage.setAttributedString(text(kSentence));
        const double line = stack.layoutManager->defaultLineHeightForFont(Font(QStringLiteral("Helvetica"), 12));
        const QRectF wide = stack.measure();
        // At 1000 points the sentence fits on one line, so the used height is exactly one default
        // line.
        EXPECT_DOUBLE_EQ(wide.height(), line);
        EXPECT_EQ(wide.x(), 0);
        // The used width includes the 2-point padding on both sides; taking off 4 leaves the width
        // of the glyphs themselves.
        const double textWidth = wide.width() - 4;
        EXPECT_GT(textWidth, 200);

        // Half the text plus 30 leaves a line more than half the text wide, so the sentence breaks
        // exactly once: for 300 points of text the container is 180 and a line gets 176.
        stack.setWidth(textWidth / 2 + 30);
        const QRectF narrow = stack.measure();
        EXPECT_DOUBLE_EQ(narrow.height(), 2 * line);
        EXPECT_LE(narrow.width(), textWidth / 2 + 30);
        // Near a quarter of the text per line, word breaks can push the text onto a fifth line, so
        // four or five lines are both accepted.
        stack.setWidth(textWidth / 4 + 20);
        const double four = stack.measure().height();
        EXPECT_GE(four, 4 * line - 1e-9);
        EXPECT_LE(four, 5 * line + 1e-9);

        // Each line starts after the padding and the glyphs cover the text.
        Range lineRange;
        const QRectF first = stack.layoutManager->lineFragmentUsedRectForGlyphAtIndex(0, &lineRange);
        // The line fragment starts at the container's edge, while the first glyph starts after the
        // 2-point padding.
        EXPECT_EQ(first.x(), 0);
        EXPECT_DOUBLE_EQ(stack.layoutManager->locationForGlyphAtIndex(0).x(), 2.0);
        EXPECT_EQ(lineRange.location, 0);
        // With unbounded height, the narrowest width still lays out every character.
        EXPECT_EQ(stack.layoutManager->glyphRangeForTextContainer(stack.container), Range(0, kSentence.size()));
    }
}

TEST(TextLayout, GlyphIndexesAreUtf16Indexes)
{
    // The string holds an emoji outside the basic plane, two UTF-16 units, so glyph counts equal
    // QString::size and not the number of code points.
    Stack stack(60);
    const QString string = QStringLiteral("a\U0001F600 b\u00E9\nsecond line\n");
    stack.storage.setAttributedString(text(string));
    EXPECT_EQ(stack.layoutManager->numberOfGlyphs(), string.size());
    EXPECT_EQ(stack.layoutManager->glyphRangeForTextContainer(stack.container), Range(0, string.size()));
    Range actual;
    // Range(1, 2) covers both halves of the surrogate pair and maps to itself in both directions.
    EXPECT_EQ(stack.layoutManager->glyphRangeForCharacterRange(Range(1, 2), &actual), Range(1, 2));
    EXPECT_EQ(actual, Range(1, 2));
    // A glyph range that runs past the end is cut to it: Range(3, 100) becomes Range(3, size − 3).
    EXPECT_EQ(stack.layoutManager->characterRangeForGlyphRange(Range(3, 100)), Range(3, string.size() - 3));
    // The trailing line break leaves an empty last line for the caret.
    const double line = stack.layoutManager->defaultLineHeightForFont(Font(QStringLiteral("Helvetica"), 12));
    const QRectF used = stack.measure();
    Range last;
    // Asking for the glyph at index size, one past the last, finds the empty line after the
    // trailing line break: location size, length 0.
    const QRectF lastLine = stack.layoutManager->lineFragmentRectForGlyphAtIndex(string.size(), &last);
    EXPECT_EQ(last, Range(string.size(), 0));
    EXPECT_NEAR(used.bottom(), lastLine.bottom(), 1e-9);
    // At least three lines: the first paragraph, "second line", and the empty one after the last
    // line break; at 60 points there may be more.
    EXPECT_GE(used.height(), 3 * line - 1e-9);
}

TEST(TextLayout, ContainerNarrowerThanItsPaddingHoldsOneEmptyDefaultLine)
{
    // Widths of 0, 3 and 4 are all at or below twice the 2-point padding, so no glyph has room in
    // a line.
    for (double width : {0.0, 3.0, 4.0}) {
        SCOPED_TRACE(width);
        Stack stack(width);
        // 100,000 characters at 146 points, so failing to stop would show up as a very tall
        // layout.
        stack.storage.setAttributedString(text(QString(100000, QLatin1Char('w')), 146));
        const QRectF used = stack.measure();
        // A container with no room still reports one empty line of the font's default height.
        EXPECT_DOUBLE_EQ(used.height(), stack.layoutManager->defaultLineHeightForFont(Font(QStringLiteral("Helvetica"), 146)));
        const Range glyphs = stack.layoutManager->glyphRangeForTextContainer(stack.container);
        EXPECT_EQ(glyphs.length, 0);
        QImage image = blankImage(40, 200);
        QPainter painter(&image);
        // Asking to draw all 100,000 glyphs puts no ink on the image, because none was laid out.
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, 100000), QPointF(0, 0), painter);
        painter.end();
        EXPECT_TRUE(inkBounds(image).isNull());
    }
    // One point past the padding, text lays out again.
    Stack stack(5);
    // At width 5 a line has 1 point of room, narrower than either glyph, and both still get laid
    // out.
    stack.storage.setAttributedString(text(QStringLiteral("ab")));
    EXPECT_EQ(stack.layoutManager->glyphRangeForTextContainer(stack.container), Range(0, 2));
}

TEST(TextLayout, LinesStopAtTheContainerHeight)
{
    // Three paragraphs of the sentence, each shorter than the 2000-point width, so each takes one
    // line.
    TextStorage storage(text(kSentence + QLatin1Char('\n') + kSentence + QLatin1Char('\n') + kSentence));
    LayoutManager *manager = storage.addLayoutManager(std::make_unique<LayoutManager>());
    manager->setUsesFontLeading(false);
    const double line = manager->defaultLineHeightForFont(Font(QStringLiteral("Helvetica"), 12));
    // 2.5 lines tall holds two whole lines; the third does not fit, even in part.
    TextContainer *container = manager->addTextContainer(std::make_unique<TextContainer>(QSizeF(2000, 2.5 * line)));
    // The range counts both laid paragraphs with their line breaks: 2 × (sentence length + 1).
    EXPECT_EQ(manager->glyphRangeForTextContainer(container), Range(0, 2 * (kSentence.size() + 1)));
    EXPECT_DOUBLE_EQ(manager->usedRectForTextContainer(container).height(), 2 * line);
    // A second container stays empty.
    TextContainer *second = manager->addTextContainer(std::make_unique<TextContainer>());
    // The third paragraph is not moved into the second container.
    EXPECT_EQ(manager->glyphRangeForTextContainer(second).length, 0);
}

TEST(TextLayout, EditsReachTheLayoutOnceEditingEnds)
{
    Stack stack(1000);
    stack.storage.setAttributedString(text(QStringLiteral("one")));
    // One line's height, used below to check that the edit adds exactly one line.
    const double oneLine = stack.measure().height();
    stack.storage.beginEditing();
    // Inside the editing block, both the inserted text and the attribute change are held back
    // until endEditing.
    stack.storage.replaceCharactersInRange(Range(3, 0), QStringLiteral("\ntwo"));
    stack.storage.addAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::blackColor()), Range(0, 3));
    // Not reported yet: the old layout stands.
    EXPECT_EQ(stack.layoutManager->glyphRangeForTextContainer(stack.container), Range(0, 3));
    stack.storage.endEditing();
    // Both kinds of change are reported together once editing ends.
    EXPECT_EQ(stack.storage.editedMask(), unsigned(TextStorage::EditedCharacters | TextStorage::EditedAttributes));
    // The edited range joins the attribute change on 0..3 with the insertion at 3, which is 4
    // long: Range(0, 7). The length grew by 4.
    EXPECT_EQ(stack.storage.editedRange(), Range(0, 7));
    EXPECT_EQ(stack.storage.changeInLength(), 4);
    EXPECT_EQ(stack.layoutManager->glyphRangeForTextContainer(stack.container), Range(0, 7));
    EXPECT_DOUBLE_EQ(stack.measure().height(), 2 * oneLine);
    // Outside an editing block a deletion is reported at once. Afterwards the edited range is the
    // empty point where the text was removed, Range(3, 0).
    stack.storage.deleteCharactersInRange(Range(3, 4));
    EXPECT_DOUBLE_EQ(stack.measure().height(), oneLine);
    EXPECT_EQ(stack.storage.editedRange(), Range(3, 0));
    EXPECT_EQ(stack.storage.changeInLength(), -4);
}

// The shortcut must give the full layout's heights, above all near the width
// where a title starts to wrap.
TEST(TextLayout, MeasuringShortcutMatchesTheFullLayoutNearTheWrapWidth)
{
    // shortcutExpected says whether some width in the sweep must take the shortcut. Combined
    // marks, tabs, right-to-left text, emoji, line breaks, mixed fonts and a kern attribute must
    // never take it.
    const struct {
        const char *name;
        AttributedString string;
        bool shortcutExpected;
    } cases[] = {
        {"plain", text(QStringLiteral("Buy milk and bread")), true},
        {"punctuation", text(QStringLiteral("Call: (555) 010-0199, ext. #7!")), true},
        {"large", text(QStringLiteral("Heading"), 146), true},
        {"small", text(QStringLiteral("fine print under the title"), 9), true},
        {"other face", text(QStringLiteral("Typewriter"), 13, QStringLiteral("Courier")), true},
        {"greek and cyrillic", text(QStringLiteral("αβγ δέλτα и кириллица")), true},
        {"accents", text(QStringLiteral("Café déjà vu, naïve façade")), true},
        {"ligatures and kerning", text(QStringLiteral("AVAVA Tofi office WAVE")), true},
        {"no font", AttributedString(QStringLiteral("Plain title")), true},
        {"spaces only", text(QStringLiteral("     ")), true},
        {"combining mark", text(QStringLiteral("Cafe\u0301 noir")), false},
        {"tab", text(QStringLiteral("a\tb")), false},
        {"arabic", text(QStringLiteral("مرحبا بالعالم")), false},
        {"emoji", text(QStringLiteral("party \U0001F389")), false},
        {"line break", text(QStringLiteral("two\nlines")), false},
        {"two fonts", AttributedString::fromRuns(QStringLiteral("big small"),
                                                  {{4, {{FontAttributeName, fontValue(QStringLiteral("Helvetica"), 20)}}},
                                                   {5, {{FontAttributeName, fontValue(QStringLiteral("Helvetica"), 9)}}}}),
         false},
        {"kerned", AttributedString(QStringLiteral("spaced out"), {{FontAttributeName, fontValue(QStringLiteral("Helvetica"), 12)},
                                                                  {KernAttributeName, 3.0}}),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The full-layout stack is made once per case and only resized. The shortcut stack is made
        // new at each width, so no earlier layout can decide its path.
        Stack full(100000, false);
        full.storage.setAttributedString(c.string);
        // The natural width is the single-line width with nothing wrapping, read from the full
        // layout.
        const double natural = full.measure().width();
        bool sawShortcut = false;
        // The sweep runs from 20 points below the natural width to 200 points plus one per
        // character above it, in half-point steps. std::max keeps the start at 1 point or more for
        // strings narrower than 20 points.
        for (double width = std::max(1.0, natural - 20); width < natural + c.string.string().size() + 200; width += 0.5) {
            Stack fast(width, true);
            fast.storage.setAttributedString(c.string);
            full.setWidth(width);
            const QRectF expected = full.measure();
            const QRectF measured = fast.measure();
            // Heights must match exactly. ASSERT stops the case at the first width that differs
            // and prints it.
            ASSERT_EQ(measured.height(), expected.height()) << "width " << width;
            ASSERT_EQ(fast.layoutManager->glyphRangeForTextContainer(fast.container),
                      full.layoutManager->glyphRangeForTextContainer(full.container));
            // Records whether the fresh stack took the shortcut at any width, for the check
            // against shortcutExpected after the sweep.
            sawShortcut = sawShortcut || fast.layoutManager->isLaidOutByShortcut();
            if (fast.layoutManager->isLaidOutByShortcut()) {
                // The shortcut leaves the kerning out: widths close, never wrapped.
                EXPECT_NEAR(measured.width(), expected.width(), 0.1 * expected.width() + 1);
                // Drawing lays out fully and leaves the measurement as it was.
                QImage image = blankImage(10, 10);
                QPainter painter(&image);
                // The drawn range is only the first glyph on a 10 × 10 image; what is checked is
                // the measurement afterwards.
                fast.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, 1), QPointF(), painter);
                painter.end();
                EXPECT_EQ(fast.measure(), measured);
            }
        }
        EXPECT_EQ(sawShortcut, c.shortcutExpected);
    }
}

TEST(TextLayout, SpellingAndGrammarMarksDrawTwoDistinctUnderlines)
{
    Stack stack(400);
    // The spelling mark goes on "Thiss" (0..5) and the grammar mark on "are" (15..18), at 16
    // points.
    const QString string = QStringLiteral("Thiss sentence are wrong and fine");
    stack.storage.setAttributedString(text(string, 16));
    stack.layoutManager->addTemporaryAttributeValueForCharacterRange(SpellingStateAttributeName, SpellingStateSpellingFlag,
                                                                    Range(0, 5));
    stack.layoutManager->addTemporaryAttributeValueForCharacterRange(SpellingStateAttributeName, SpellingStateGrammarFlag,
                                                                    Range(15, 3));
    Range effective;
    // Character 16 falls inside the grammar mark, so the value is the grammar flag, read as 2, and
    // the effective range reports the mark's full extent.
    EXPECT_EQ(stack.layoutManager->temporaryAttributeAtCharacterIndex(SpellingStateAttributeName, 16, &effective).toInt(), 2);
    EXPECT_EQ(effective, Range(15, 3));

    // The overloads without a painter are used, with a GraphicsContext made on the painter for the
    // lambda's scope. Background is drawn before glyphs.
    auto render = [&] {
        QImage image = blankImage(400, 40);
        QPainter painter(&image);
        GraphicsContext context(painter);
        const Range glyphs = stack.layoutManager->glyphRangeForTextContainer(stack.container);
        stack.layoutManager->drawBackgroundForGlyphRangeAtPoint(glyphs, QPointF(0, 0));
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, QPointF(0, 0));
        return image;
    };
    // Marks stand just under the baseline.
    const double baseline = stack.layoutManager->locationForGlyphAtIndex(0).y();
    // Looks in the five rows from the baseline down and records each column where a pixel matches,
    // once per column.
    auto colouredColumns = [baseline](const QImage &image, auto predicate) {
        QList<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = int(baseline); y <= int(baseline) + 4; ++y)
                if (predicate(QColor(image.pixel(x, y)))) {
                    columns.append(x);
                    break;
                }
        return columns;
    };
    // Classifies a pixel as the spelling colour by a strong red channel and weak green and blue;
    // the grammar test below is the same with green.
    const auto red = [](const QColor &c) { return c.red() > 170 && c.green() < 100 && c.blue() < 100; };
    const auto green = [](const QColor &c) { return c.green() > 110 && c.red() < 100 && c.blue() < 100; };
    const QImage marked = render();
    const double spellEnd = stack.layoutManager->locationForGlyphAtIndex(5).x();
    const double grammarStart = stack.layoutManager->locationForGlyphAtIndex(15).x();
    const double grammarEnd = stack.layoutManager->locationForGlyphAtIndex(18).x();
    const QList<int> reds = colouredColumns(marked, red);
    const QList<int> greens = colouredColumns(marked, green);
    ASSERT_FALSE(reds.isEmpty());
    ASSERT_FALSE(greens.isEmpty());
    // The spelling marks end within a pixel of where "Thiss" ends, and the grammar marks stay
    // within a pixel of "are".
    EXPECT_LE(reds.last(), spellEnd + 1);
    EXPECT_GE(greens.first(), grammarStart - 1);
    EXPECT_LE(greens.last(), grammarEnd + 1);
    // Dots and dashes: the runs of marked columns differ in length.
    auto longestRun = [](const QList<int> &columns) {
        int best = 0, run = 0;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            run = (i > 0 && columns[i] == columns[i - 1] + 1) ? run + 1 : 1;
            best = std::max(best, run);
        }
        return best;
    };
    EXPECT_LT(longestRun(reds), longestRun(greens));

    // Edits drop the marks of the edited text and move the rest.
    stack.storage.replaceCharactersInRange(Range(0, 5), QStringLiteral("This"));
    EXPECT_FALSE(stack.layoutManager->temporaryAttributeAtCharacterIndex(SpellingStateAttributeName, 0).isValid());
    EXPECT_EQ(stack.layoutManager->temporaryAttributeAtCharacterIndex(SpellingStateAttributeName, 15, &effective).toInt(), 2);
    EXPECT_EQ(effective, Range(14, 3));
    // Marks for text that has since grown shorter are cut to it.
    stack.layoutManager->addTemporaryAttributeValueForCharacterRange(SpellingStateAttributeName, SpellingStateSpellingFlag,
                                                                    Range(30, 100));
    // The removal spans 0..1000, past the 32-character text, and both kinds of mark must be gone
    // from the drawing.
    stack.layoutManager->removeTemporaryAttributeForCharacterRange(SpellingStateAttributeName, Range(0, 1000));
    EXPECT_TRUE(colouredColumns(render(), red).isEmpty());
    EXPECT_TRUE(colouredColumns(render(), green).isEmpty());
}

TEST(TextCheckingResult, GrammarDetailsNameRangesInsideTheResult)
{
    // A spelling result carries only its type and range.
    const TextCheckingResult spelling = TextCheckingResult::spellCheckingResultWithRange(Range(4, 3));
    EXPECT_EQ(spelling.resultType(), TextCheckingTypeSpelling);
    EXPECT_EQ(spelling.range(), Range(4, 3));
    // Grammar details are attribute dictionaries: the first names a range with GrammarRangeKey,
    // the second holds only a description.
    const TextCheckingResult grammar = TextCheckingResult::grammarCheckingResultWithRangeDetails(
        Range(10, 20), {{{GrammarRangeKey, QVariant::fromValue(Range(2, 5))}}, {{GrammarUserDescriptionKey, QStringLiteral("x")}}});
    EXPECT_EQ(grammar.resultType(), TextCheckingTypeGrammar);
    Range detailRange;
    ASSERT_TRUE(TextCheckingResult::grammarRangeOfDetail(grammar.grammarDetails()[0], &detailRange));
    // The detail's range comes back as stored, Range(2, 5), not shifted by the result's start at
    // 10.
    EXPECT_EQ(detailRange, Range(2, 5));
    // A detail without GrammarRangeKey gives false.
    EXPECT_FALSE(TextCheckingResult::grammarRangeOfDetail(grammar.grammarDetails()[1], &detailRange));
    EXPECT_NE(spelling, grammar);
}

TEST(TextLayout, DrawsOnlyTheLinesInTheClipAndTheSameBandAsAFullDrawing)
{
    Stack stack(300);
    QString big;
    // 4,000 words of the form "wordN " at 20 points in a 300-point container make a layout more
    // than 20,000 points tall.
    for (int i = 0; i < 4000; ++i)
        big += QStringLiteral("word%1 ").arg(i);
    stack.storage.setAttributedString(text(big, 20));
    const QRectF used = stack.measure();
    ASSERT_GT(used.height(), 20000);

    // A painter that records the text items it is asked to draw.
    struct Recorder : QPaintEngine {
        int items = 0;
        Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &, const QTextItem &) override { ++items; }
        Type type() const override { return QPaintEngine::User; }
    };
    struct Device : QPaintDevice {
        Recorder engine;
        QPaintEngine *paintEngine() const override { return const_cast<Recorder *>(&engine); }
        int metric(PaintDeviceMetric m) const override
        {
            switch (m) {
            case PdmWidth: return 300;
            case PdmHeight: return 20;
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 72;
            case PdmDevicePixelRatio: return 1;
            // Qt's scaled device-pixel-ratio metric is the ratio times devicePixelRatioFScale;
            // here the ratio is 1.
            case PdmDevicePixelRatioScaled: return 1 * QPaintDevice::devicePixelRatioFScale();
            // Any other metric is reported as 1.
            default: return 1;
            }
        }
    } device;
    {
        QPainter painter(&device);
        // The offset puts layout rows 10,000 to 10,020 on the 20-row device; of the text's
        // thousands of lines, only a few text items may reach the engine.
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, big.size()), QPointF(0, -10000), painter);
    }
    EXPECT_GT(device.engine.items, 0);
    EXPECT_LE(device.engine.items, 8);

    // The band drawn alone equals the same rows of a drawing of a larger area.
    const int top = 10003;
    QImage whole = blankImage(300, 200);
    {
        QPainter painter(&whole);
        // The larger image starts 90 rows earlier, so rows 90 to 110 of it show the same layout
        // rows as the band.
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, big.size()), QPointF(0, -(top - 90)), painter);
    }
    QImage band = blankImage(300, 20);
    {
        QPainter painter(&band);
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, big.size()), QPointF(0, -top), painter);
    }
    EXPECT_FALSE(inkBounds(band).isNull());
    // Pixel for pixel: drawing only the band must give the same pixels as cutting them out of a
    // larger drawing.
    EXPECT_EQ(band, whole.copy(0, 90, 300, 20));

    // A clip on a taller image keeps drawing inside it, on a doubled-density image too.
    for (double ratio : {1.0, 2.0}) {
        QImage clipped = blankImage(300, 200, ratio);
        QPainter painter(&clipped);
        // The clip leaves rows 90 to 110 in logical units. At ratio 2 the image is scaled down to
        // logical size before scanning, and smoothing can spread ink a pixel, hence the bounds of
        // 89 and 111.
        painter.setClipRect(QRectF(0, 90, 300, 20));
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, big.size()), QPointF(0, -(top - 90)), painter);
        painter.end();
        const QImage plain = ratio == 1.0 ? clipped : clipped.scaled(300, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QRect ink = inkBounds(plain);
        EXPECT_GE(ink.top(), 89);
        EXPECT_LE(ink.bottom(), 111);
        // More than 10 rows of ink, so something was drawn inside the clip.
        EXPECT_GT(ink.height(), 10);
    }
}

namespace {

// x and baseline come from the first Td of a text block; glyphs is the number of Tj operators in
// it.
struct PdfLine {
    double x, baseline;
    int glyphs;
};

// The text lines Qt's PDF writer put on the first page: one BT block per
// line, placed by its first Td, one Tj per glyph.
QList<PdfLine> pdfTextLines(const QByteArray &pdf)
{
    QList<PdfLine> lines;
    qsizetype at = 0;
    // Looks for each "stream" keyword; the data starts after the end of line that follows it.
    while ((at = pdf.indexOf("stream", at)) >= 0) {
        qsizetype start = at + 6;
        if (pdf.mid(start, 2) == "\r\n")
            start += 2;
        else if (pdf.mid(start, 1) == "\n")
            start += 1;
        else {
            // A match not followed by an end of line is not taken as the start of data; the search
            // goes on after it.
            at = start;
            continue;
        }
        // With no closing keyword after the data there is nothing more to read.
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0)
            break;
        QByteArray data = pdf.mid(start, end - start);
        at = end;
        if (data.isEmpty() || quint8(data[0]) != 0x78) // not a deflated stream
            continue;
        // qUncompress expects a four-byte big-endian length before the zlib data; the test gives
        // 64 times the compressed size as that length.
        QByteArray sized(4, 0);
        qToBigEndian<quint32>(quint32(data.size() * 64), sized.data());
        const QByteArray plain = qUncompress(sized + data);
        // Streams without a BT operator hold no text and are skipped.
        if (!plain.contains("BT"))
            continue;
        const QString content = QString::fromLatin1(plain);
        // Non-greedy and matching across newlines, so each BT..ET text block is one match.
        static const QRegularExpression block(QStringLiteral("BT(.*?)ET"), QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression td(QStringLiteral("(-?[0-9.]+) (-?[0-9.]+) Td"));
        auto it = block.globalMatch(content);
        while (it.hasNext()) {
            const QString body = it.next().captured(1);
            const auto first = td.match(body);
            if (!first.hasMatch())
                continue;
            // The y is negated to read downward, as the layout's baselines do. The glyph count is
            // the number of Tj occurrences in the block.
            lines.append({first.captured(1).toDouble(), -first.captured(2).toDouble(), int(body.count(QStringLiteral("Tj")))});
        }
    }
    return lines;
}

} // namespace

TEST(TextLayout, BreaksLinesAlikeInAnImageAndInPdf)
{
    // At 230 points and 12 points the sentence wraps onto at least three lines, as asserted below.
    Stack stack(230);
    const QString string = QStringLiteral("Twelve points on paper are a sixth of an inch, and twelve pixels on the screen; "
                                          "either way these words wrap at the same places.");
    stack.storage.setAttributedString(text(string, 12));
    const Range glyphs = stack.layoutManager->glyphRangeForTextContainer(stack.container);
    struct LineInfo {
        double baseline;
        int visibleCharacters;
    };
    QList<LineInfo> expected;
    for (qsizetype index = 0; index < string.size();) {
        Range lineRange;
        // Walks the text one line fragment at a time, from each line's first character.
        const QRectF fragment = stack.layoutManager->lineFragmentRectForGlyphAtIndex(index, &lineRange);
        const QString lineText = string.mid(lineRange.location, lineRange.length).trimmed();
        // A glyph's location is relative to its line fragment, so the baseline on the page is the
        // fragment's top plus that y.
        expected.append({fragment.top() + stack.layoutManager->locationForGlyphAtIndex(index).y(),
                         int(QString(lineText).remove(QLatin1Char(' ')).size() + lineText.count(QLatin1Char(' ')))});
        // end() is the first character after this line, where the next one starts.
        index = lineRange.end();
    }
    ASSERT_GE(expected.size(), 3);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dpi with no margins one PDF unit is one layout point, so positions can be compared
        // within 0.01; each line starts at x = 2, the padding.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, QPointF(0, 0), painter);
    }
    const QList<PdfLine> pdf = pdfTextLines(buffer.data());
    ASSERT_EQ(pdf.size(), expected.size());
    for (qsizetype i = 0; i < pdf.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pdf[i].baseline, expected[i].baseline, 0.01);
        EXPECT_NEAR(pdf[i].x, 2.0, 0.01);
        EXPECT_EQ(pdf[i].glyphs, expected[i].visibleCharacters);
    }

    // The image at the screen's density shows one band of ink per line, each
    // around its baseline.
    QImage image = blankImage(240, 200);
    {
        QPainter painter(&image);
        stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, QPointF(0, 0), painter);
    }
    const auto bands = inkBands(image);
    ASSERT_EQ(bands.size(), expected.size());
    for (qsizetype i = 0; i < bands.size(); ++i) {
        // The baseline must lie between a band's first row and one past its last, so the ink
        // stands on the line each band belongs to.
        EXPECT_LE(bands[i].first, expected[i].baseline);
        EXPECT_GE(bands[i].second + 1, expected[i].baseline);
    }
}

TEST(StringDrawing, SizeIsTheWidestLineByTheSumOfLineHeights)
{
    const AttributedString one = text(QStringLiteral("short"), 12);
    const AttributedString two = text(QStringLiteral("short\nmuch longer line"), 12);
    // Sizes come from the string alone, without a container.
    const QSizeF a = StringDrawing::size(one);
    const QSizeF b = StringDrawing::size(two);
    const QFontMetricsF metrics = referenceMetrics(Font(QStringLiteral("Helvetica"), 12));
    // A face's negative leading never makes a line shorter than its ascent and descent.
    EXPECT_DOUBLE_EQ(a.height(), metrics.ascent() + metrics.descent() + std::max(0.0, metrics.leading()));
    // Two lines are exactly twice one, and "much longer line" is more than twice as wide as
    // "short".
    EXPECT_DOUBLE_EQ(b.height(), 2 * a.height());
    EXPECT_GT(b.width(), a.width() * 2);
    EXPECT_EQ(StringDrawing::size(AttributedString()), QSizeF(0, 0));
    EXPECT_EQ(StringDrawing::sizeWithAttributes(QStringLiteral("short"), one.attributesAtIndex(0)), a);
    // A height of 0 with a width of 60: the result wraps within 60 points and grows past the
    // two-line height, so that 0 does not bound it.
    const QRectF wrapped = StringDrawing::boundingRectWithSize(two, QSizeF(60, 0));
    EXPECT_LE(wrapped.width(), 60);
    EXPECT_GT(wrapped.height(), b.height());
}

TEST(StringDrawing, TruncatesAtHeadMiddleOrTailToFitTheWidth)
{
    const AttributedString label = text(QStringLiteral("Chapter one: the beginning of everything"), 12);
    const double full = StringDrawing::size(label).width();
    // The ellipsis is one UTF-16 unit, which the split below relies on.
    const QString e = StringDrawing::ellipsis();
    const struct {
        LineBreakMode mode;
        const char *name;
    } modes[] = {{LineBreakMode::TruncatingHead, "head"},
                 {LineBreakMode::TruncatingMiddle, "middle"},
                 {LineBreakMode::TruncatingTail, "tail"}};
    for (const auto &m : modes) {
        // One width above the full width, where nothing changes, then narrower ones down to 5
        // points, where little or nothing but the ellipsis fits.
        for (double width : {full + 1, full - 1, full / 2, 30.0, 5.0}) {
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(width));
            const AttributedString cut = StringDrawing::truncatedString(label, width, m.mode);
            if (width >= full) {
                EXPECT_EQ(cut, label);
                continue;
            }
            const QString s = cut.string();
            // Each truncated string holds exactly one ellipsis; the text before it must begin the
            // label and the text after it must end it.
            ASSERT_EQ(s.count(e), 1);
            const QString head = s.left(s.indexOf(e));
            const QString tail = s.mid(s.indexOf(e) + 1);
            EXPECT_TRUE(label.string().startsWith(head));
            EXPECT_TRUE(label.string().endsWith(tail));
            if (m.mode == LineBreakMode::TruncatingHead)
                EXPECT_TRUE(head.isEmpty());
            if (m.mode == LineBreakMode::TruncatingTail)
                EXPECT_TRUE(tail.isEmpty());
            // Above 60 points the middle mode keeps text on both sides of the ellipsis.
            if (m.mode == LineBreakMode::TruncatingMiddle && width > 60) {
                EXPECT_FALSE(head.isEmpty());
                EXPECT_FALSE(tail.isEmpty());
            }
            const double cutWidth = StringDrawing::size(cut).width();
            // An ellipsis alone may be wider than the width at 5 points, so the width bound is
            // checked only when text was kept.
            if (s != e)
                EXPECT_LE(cutWidth, width);
            // As much text as fits: one character more would not.
            if (m.mode == LineBreakMode::TruncatingTail && width > 30) {
                // For the tail mode above 30 points, the kept head plus one more character and an
                // ellipsis must be too wide, so as much text as fits was kept.
                const AttributedString longer
                    = text(label.string().left(head.size() + 1) + e, 12);
                EXPECT_GT(StringDrawing::size(longer).width(), width);
            }
        }
    }
    // Other modes never truncate.
    EXPECT_EQ(StringDrawing::truncatedString(label, 10, LineBreakMode::WordWrapping), label);
}

TEST(StringDrawing, DrawsInARectAlignedAndClipped)
{
    const AttributedString label = text(QStringLiteral("Wide label that cannot fit"), 14);
    const QRectF rect(20, 10, 100, 30);
    // Draws through a GraphicsContext, with no painter argument, in a 200 × 60 image around a 100
    // × 30 rect.
    auto draw = [&](TextAlignment alignment, LineBreakMode mode) {
        QImage image = blankImage(200, 60);
        QPainter painter(&image);
        GraphicsContext context(painter);
        StringDrawing::drawInRect(label, rect, alignment, mode);
        return image;
    };
    for (LineBreakMode mode : {LineBreakMode::Clipping, LineBreakMode::WordWrapping, LineBreakMode::TruncatingTail}) {
        const QRect ink = inkBounds(draw(TextAlignment::Left, mode));
        ASSERT_FALSE(ink.isNull());
        // All ink must stay within half a pixel of the rect for clipping, wrapping and tail
        // truncation alike.
        EXPECT_TRUE(rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QRectF(ink))) << int(mode);
    }
    const AttributedString shortLabel = text(QStringLiteral("ok"), 14);
    auto drawShort = [&](TextAlignment alignment) {
        QImage image = blankImage(200, 60);
        QPainter painter(&image);
        // Drawn once through the painter overload, then cleared: only the drawing of the styled
        // copy is measured.
        StringDrawing::drawInRect(AttributedString(shortLabel), rect, painter);
        ParagraphStyle style;
        style.alignment = alignment;
        AttributedString styled = shortLabel;
        // Alignment comes from a ParagraphStyle attribute over the whole string.
        styled.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(style), styled.fullRange());
        image.fill(Qt::white);
        StringDrawing::drawInRect(styled, rect, painter);
        painter.end();
        return inkBounds(image);
    };
    const QRect left = drawShort(TextAlignment::Left);
    const QRect right = drawShort(TextAlignment::Right);
    const QRect centre = drawShort(TextAlignment::Center);
    // Edges within 3 pixels of the rect's left or right and a centre within 2 cover the glyphs'
    // own side bearings.
    EXPECT_NEAR(left.left(), rect.left(), 3);
    EXPECT_NEAR(right.right(), rect.right(), 3);
    EXPECT_NEAR((centre.left() + centre.right()) / 2.0, rect.center().x(), 2);
}

TEST(TextLayout, ParagraphStylesShapeTheLines)
{
    const Font font(QStringLiteral("Helvetica"), 12);
    // The default line height from a fresh manager, used to compute the expected bottoms.
    const double h = LayoutManager().defaultLineHeightForFont(font);
    auto styled = [&](const QString &string, auto change) {
        ParagraphStyle style;
        change(style);
        return AttributedString(string, {{FontAttributeName, QVariant::fromValue(font)},
                                         {ParagraphStyleAttributeName, QVariant::fromValue(style)}});
    };
    const struct {
        const char *name;
        AttributedString string;
        double bottom;
        double firstGlyphX;
    } cases[] = {
        {"plain", styled(QStringLiteral("a\nb"), [](ParagraphStyle &) {}), 2 * h, 2},
        {"line spacing", styled(QStringLiteral("a\nb"), [](ParagraphStyle &s) { s.lineSpacing = 4; }), 2 * h + 4, 2},
        {"paragraph spacing", styled(QStringLiteral("a\nb"), [](ParagraphStyle &s) { s.paragraphSpacing = 6; }), 2 * h + 6, 2},
        {"spacing before", styled(QStringLiteral("a\nb"), [](ParagraphStyle &s) { s.paragraphSpacingBefore = 5; }), 2 * h + 5, 2},
        {"minimum height", styled(QStringLiteral("a"), [](ParagraphStyle &s) { s.minimumLineHeight = 30; }), 30, 2},
        {"maximum height", styled(QStringLiteral("a"), [](ParagraphStyle &s) { s.maximumLineHeight = 5; }), 5, 2},
        {"height multiple", styled(QStringLiteral("a"), [](ParagraphStyle &s) { s.lineHeightMultiple = 2; }), 2 * h, 2},
        {"first line indent", styled(QStringLiteral("a"), [](ParagraphStyle &s) { s.firstLineHeadIndent = 10; }), h, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both paths must give the same bottom and first glyph position to within 1e-9.
        for (bool shortcut : {true, false}) {
            Stack stack(300, shortcut);
            stack.storage.setAttributedString(c.string);
            EXPECT_NEAR(stack.measure().bottom(), c.bottom, 1e-9);
            EXPECT_NEAR(stack.layoutManager->locationForGlyphAtIndex(0).x(), c.firstGlyphX, 1e-9);
        }
    }
    // Alignment places the line within the container, on both paths alike.
    for (TextAlignment alignment : {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right}) {
        SCOPED_TRACE(int(alignment));
        const AttributedString title = styled(QStringLiteral("Title"), [&](ParagraphStyle &s) { s.alignment = alignment; });
        Stack fast(300, true), full(300, false);
        fast.storage.setAttributedString(title);
        full.storage.setAttributedString(title);
        const QRectF a = fast.measure(), b = full.measure();
        // A one-word title in a wide container must take the shortcut even when aligned, and its
        // left and right edges must agree with the full layout within half a point.
        EXPECT_TRUE(fast.layoutManager->isLaidOutByShortcut());
        EXPECT_NEAR(a.left(), b.left(), 0.5);
        EXPECT_NEAR(a.right(), b.right(), 0.5);
        if (alignment == TextAlignment::Right)
            EXPECT_NEAR(b.right(), 300, 0.5);
        if (alignment == TextAlignment::Center)
            EXPECT_NEAR(b.center().x(), 150, 0.5);
    }
}

TEST(TextLayout, PointsAndRangesMapToGlyphPositions)
{
    Stack stack(120);
    const QString string = QStringLiteral("first line here\nsecond");
    stack.storage.setAttributedString(text(string, 12));
    LayoutManager &manager = *stack.layoutManager;
    // The next lines find the glyph whose area holds a point just past the middle of glyph 5.
    const double x5 = manager.locationForGlyphAtIndex(5).x();
    const double x6 = manager.locationForGlyphAtIndex(6).x();
    double fraction = -1;
    // A point half a point past the middle of glyph 5 still hits glyph 5, with a fraction above
    // one half of the way through it.
    EXPECT_EQ(manager.glyphIndexForPointInTextContainer(QPointF((x5 + x6) / 2 + 0.5, 5), stack.container, &fraction), 5);
    EXPECT_GT(fraction, 0.5);
    EXPECT_LE(fraction, 1.0);
    const QRectF second = manager.lineFragmentRectForGlyphAtIndex(17);
    // "first line here\n" is 16 characters, so the first glyph of the second line is 16; a point
    // at x = 3 finds it.
    EXPECT_EQ(manager.glyphIndexForPointInTextContainer(QPointF(3, second.center().y()), stack.container), 16);
    // A point below and right of all text gives the last glyph, size − 1.
    EXPECT_EQ(manager.glyphIndexForPointInTextContainer(QPointF(1000, 1000), stack.container), string.size() - 1);
    const QRectF bounds = manager.boundingRectForGlyphRangeInTextContainer(Range(0, 5), stack.container);
    // Glyphs 0 to 5 span from the 2-point padding to where glyph 5 begins.
    EXPECT_NEAR(bounds.left(), 2, 1e-9);
    EXPECT_NEAR(bounds.right(), x5, 1e-9);
    // Range(10, 10) crosses the line break, so its bounds reach the bottom of the second line.
    const QRectF both = manager.boundingRectForGlyphRangeInTextContainer(Range(10, 10), stack.container);
    EXPECT_NEAR(both.bottom(), second.bottom(), 1e-9);

    // Background colours, stored and temporary, fill behind their glyphs.
    stack.storage.addAttribute(BackgroundColorAttributeName, QVariant::fromValue(Color::colorWithCalibratedRed(1, 1, 0)),
                               Range(0, 5));
    manager.addTemporaryAttributeValueForCharacterRange(BackgroundColorAttributeName,
                                                        QVariant::fromValue(Color::colorWithCalibratedRed(0, 0, 1)), Range(16, 6));
    QImage image = blankImage(120, 40);
    {
        QPainter painter(&image);
        manager.drawBackgroundForGlyphRangeAtPoint(Range(0, string.size()), QPointF(), painter);
    }
    // Two points left of glyph 5 is inside "first" and yellow; three points right of it is past
    // the coloured range and stays white.
    EXPECT_EQ(QColor(image.pixel(int(x5) - 2, 2)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(image.pixel(int(x5) + 3, 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(5, int(second.center().y()))), QColor(Qt::blue));
}

// A run in a style its face has no glyphs for (the only Arabic face here has
// no italic) is drawn upright in a face that has them, never left out: on
// screen, one text alone or in a run among others, and on paper.
TEST(TextLayout, ARunInAStyleNoFaceHasIsDrawnUprightNotLeftOut)
{
    const QString arabic = QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
    const QString title = QStringLiteral("Arabic ") + arabic;
    // Lays the string out unbounded in width, draws it at the given density, and returns the width
    // of its ink in logical points.
    auto inkWidth = [&](const AttributedString &string, double ratio) {
        Stack stack(10000);
        stack.storage.setAttributedString(string);
        const Range glyphs = stack.layoutManager->glyphRangeForTextContainer(stack.container);
        QImage image = blankImage(400, 40, ratio);
        {
            QPainter painter(&image);
            stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, QPointF(0, 0), painter);
        }
        return inkBounds(image).width() / ratio;
    };
    const AttributedString upright = text(title, 16, QStringLiteral("LiberationSans"));
    const double full = inkWidth(upright, 1);
    // The upright title's ink must be more than twice that of "Arabic " alone, so most of it comes
    // from the Arabic words.
    ASSERT_GT(full, inkWidth(text(QStringLiteral("Arabic "), 16, QStringLiteral("LiberationSans")), 1) * 2);

    AttributedString mixed = upright;
    // Italic from character 3 to the end, so the run covers the Arabic words and part of the Latin
    // one.
    mixed.addAttribute(FontAttributeName, fontValue(QStringLiteral("LiberationSans-Italic"), 16), Range(3, title.size() - 3));
    struct Case {
        const char *name;
        AttributedString string;
        double ratio;
    };
    const Case cases[] = {
        {"all italic", text(title, 16, QStringLiteral("LiberationSans-Italic")), 1},
        {"bold italic", text(title, 16, QStringLiteral("LiberationSans-BoldItalic")), 1},
        {"italic from the middle on", mixed, 1},
        {"on paper", text(title, 16, QStringLiteral("LiberationSans-Italic")), 300.0 / 72.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each styled case must reach 90% of the upright ink width, so the Arabic run is drawn and
        // not left out.
        EXPECT_GT(inkWidth(c.string, c.ratio), full * 0.9) << "the Arabic words are drawn";
    }
}

// Colour glyphs (emoji joined with zero-width joiners, flags) cannot be
// embedded in a PDF as a font: they go in as pictures, never dropped.
TEST(TextLayout, ColourGlyphsGoIntoAPdfAsPictures)
{
    auto pdfOf = [](const QString &string) {
        Stack stack(10000);
        stack.storage.setAttributedString(text(string, 24, QStringLiteral("LiberationSans")));
        const Range glyphs = stack.layoutManager->glyphRangeForTextContainer(stack.container);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(72);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            // PDF 1.4 is set for this document. An image XObject in it shows as "/Subtype /Image".
            writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_4);
            QPainter painter(&writer);
            stack.layoutManager->drawGlyphsForGlyphRangeAtPoint(glyphs, QPointF(0, 0), painter);
        }
        return buffer.data();
    };
    const QRegularExpression image(QStringLiteral("/Subtype\\s*/Image"));
    // Latin text alone goes in as font text, with no image at all.
    EXPECT_FALSE(QString::fromLatin1(pdfOf(QStringLiteral("Family and flag"))).contains(image));
    // A family (man, woman, girl joined) and the flag of France.
    const QByteArray pdf = pdfOf(QStringLiteral("Family \U0001F468\u200D\U0001F469\u200D\U0001F467 flag \U0001F1EB\U0001F1F7 end"));
    EXPECT_TRUE(QString::fromLatin1(pdf).contains(image)) << "the colour glyphs are pictures";
}

namespace {

// Words of varied lengths, as typed, `length` characters in all.
QString typedWords(qsizetype length)
{
    // Sixteen words of one to seven letters, so lines break at varied places.
    static const char *const words[] = {"outline", "a", "keeps", "every", "title", "and", "its", "notes",
                                        "in", "one", "tree", "of", "items", "wrapped", "at", "width"};
    QString text;
    text.reserve(length + 16);
    for (unsigned i = 0; text.size() < length; ++i) {
        // Seven and sixteen share no factor, so the indexes step through all sixteen words. The i
        // / 5 term shifts the sequence every fifth word: i = 0..4 gives 0, 7, 14, 5, 12, then i =
        // 5 gives 36 % 16 = 4.
        text += QLatin1String(words[(i * 7 + i / 5) % 16]);
        text += QLatin1Char(' ');
    }
    // Cut to exactly length characters, which may end in the middle of a word.
    text.truncate(length);
    return text;
}

// The last `height` points of what lines draws, the text's end at the bottom.
QImage drawnEnd(const textlayout::TextLines &lines, qsizetype length, int width, int height)
{
    QImage image = blankImage(width, height);
    QPainter painter(&image);
    // Offsetting by the image height minus the used bottom puts the layout's bottom at the image's
    // bottom: with a bottom of 30,000 and height 120, the offset is −29,880.
    lines.drawGlyphs(painter, Range(0, length), QPointF(0, height - lines.usedRect().bottom()), nullptr);
    return image;
}

} // namespace

TEST(TextLayout, ALongParagraphLaidOutInPiecesBreaksAndDrawsAsOneLayoutDoes)
{
    const Font plain(QStringLiteral("Helvetica"), 12);
    const Font bold(QStringLiteral("Helvetica-Bold"), 14);
    ParagraphStyle indented;
    indented.firstLineHeadIndent = 20;
    indented.headIndent = 8;
    auto attributes = [](const Font &font) { return AttributedString::Attributes{{FontAttributeName, QVariant::fromValue(font)}}; };

    // 150,000 characters of words in one paragraph, enough to be split into pieces under the
    // default longParagraph.
    const QString words = typedWords(150000);
    AttributedString runs(words, attributes(plain));
    // A 40-character bold 14-point run every 997 characters, so run edges fall at varied places in
    // the pieces.
    for (qsizetype at = 0; at + 40 < words.size(); at += 997)
        runs.setAttributes(attributes(bold), Range(at, 40));
    AttributedString styled(words, attributes(plain));
    styled.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(indented), Range(0, words.size()));

    const struct {
        const char *name;
        AttributedString text;
    } cases[] = {
        {"words", AttributedString(words, attributes(plain))},
        {"one word wrapped anywhere", AttributedString(QString(120000, QLatin1Char('w')), attributes(plain))},
        {"runs of two fonts", runs},
        {"indented lines", styled},
        {"two long paragraphs", AttributedString(words.left(70000) + QLatin1Char('\n') + words.mid(70000), attributes(plain))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        textlayout::LayoutOptions options;
        options.containerWidth = 300;
        options.lineFragmentPadding = 2;
        options.usesFontLeading = false;
        // Laid out with the default longParagraph, so the long paragraph is split into pieces.
        textlayout::TextLines pieces;
        pieces.layOut(c.text, options);
        // No paragraph can reach the maximum qsizetype in length, so this layout treats each
        // paragraph whole.
        options.longParagraph = std::numeric_limits<qsizetype>::max();
        textlayout::TextLines whole;
        whole.layOut(c.text, options);

        // Over a thousand lines, so the pieces lay out many lines before they are compared.
        ASSERT_GT(whole.lines().size(), 1000u);
        ASSERT_EQ(pieces.lines().size(), whole.lines().size());
        for (size_t i = 0; i < whole.lines().size(); ++i) {
            const textlayout::Line &a = pieces.lines()[i];
            const textlayout::Line &b = whole.lines()[i];
            // Character ranges, fragments, tops, heights and baselines must match exactly; only
            // the used left and right may differ, by up to 1.5 points.
            ASSERT_EQ(a.characters, b.characters) << "line " << i;
            ASSERT_EQ(a.fragment, b.fragment) << "line " << i;
            // Qt cuts runs of thousands of characters into items of its own,
            // at places that differ when the text starts elsewhere; shaping
            // across such a cut may move a line's end by a fraction of a glyph.
            ASSERT_EQ(a.used.top(), b.used.top()) << "line " << i;
            ASSERT_EQ(a.used.height(), b.used.height()) << "line " << i;
            ASSERT_NEAR(a.used.left(), b.used.left(), 1.5) << "line " << i;
            ASSERT_NEAR(a.used.right(), b.used.right(), 1.5) << "line " << i;
            ASSERT_EQ(a.baseline, b.baseline) << "line " << i;
        }
        // The pieces must cover every character.
        EXPECT_EQ(pieces.laidCharacters(), Range(0, c.text.length()));
        EXPECT_EQ(pieces.usedRect().height(), whole.usedRect().height());
        EXPECT_NEAR(pieces.usedRect().width(), whole.usedRect().width(), 1.5);
        // Carets and hits in a line far into the text.
        const qsizetype far = c.text.length() - 1000;
        const qsizetype line = pieces.lineForCharacter(far);
        ASSERT_GE(line, 0);
        // Caret positions and hits at x = 150 must match between the two layouts.
        EXPECT_EQ(pieces.xForCharacter(pieces.lines()[size_t(line)], far),
                  whole.xForCharacter(whole.lines()[size_t(line)], far));
        EXPECT_EQ(pieces.characterForX(pieces.lines()[size_t(line)], 150, nullptr),
                  whole.characterForX(whole.lines()[size_t(line)], 150, nullptr));

        // The end, scrolled to, shows the text's last lines.
        const QImage end = drawnEnd(pieces, c.text.length(), 300, 120);
        EXPECT_FALSE(inkBounds(end).isNull());
        // The last 120 points drawn from both layouts must match pixel for pixel.
        EXPECT_EQ(end, drawnEnd(whole, c.text.length(), 300, 120));
    }
}

// Each piece of a long paragraph takes the format ranges within it out of the paragraph's by a
// search: laying the paragraph out looks at about as many ranges as it has, plus a few for
// each piece, not at all of them again for each piece.
TEST(TextLayout, APieceOfAParagraphOfManyRunsLooksOnlyAtItsOwnFormatRanges)
{
    const Font plain(QStringLiteral("Helvetica"), 12);
    const Font bold(QStringLiteral("Helvetica-Bold"), 12);
    for (const int units : {10000, 20000}) {
        SCOPED_TRACE(units);
        // "x" in bold, then "y " plain, as rich text of many runs is.
        QString string;
        QList<QPair<qsizetype, AttributedString::Attributes>> runs;
        for (int i = 0; i < units; ++i) {
            string += QStringLiteral("xy ");
            runs.append({1, {{FontAttributeName, QVariant::fromValue(bold)}}});
            runs.append({2, {{FontAttributeName, QVariant::fromValue(plain)}}});
        }
        const AttributedString text = AttributedString::fromRuns(string, runs);
        textlayout::LayoutOptions options;
        options.containerWidth = 300;
        // Pieces of about 1,024 characters.
        options.longParagraph = 2048;
        textlayout::TextLines lines;
        // The counter is global and keeps counting, so the ranges looked at are the difference
        // across layOut.
        const qint64 before = textlayout::formatRangesLookedAt();
        lines.layOut(text, options);
        const qint64 looked = textlayout::formatRangesLookedAt() - before;
        ASSERT_EQ(lines.laidCharacters(), Range(0, text.length()));
        // Pieces are numbered from 0 in order, so the last line's piece number plus one is their
        // count.
        const qint64 pieces = lines.lines().back().piece + 1;
        ASSERT_GT(pieces, 20);
        // Each range once, a range cut by a piece's end twice, and a search (about 16
        // looks at 2 * units ranges) for each piece.
        EXPECT_LE(looked, 2 * qint64(runs.size()) + 40 * pieces)
            << looked << " ranges looked at for " << runs.size() << " runs in " << pieces << " pieces";
    }
}

TEST(TextLayout, ManagersShowingOneLongTextAgreeAndFollowTheirOwnWidthAndEdits)
{
    const AttributedString title = text(typedWords(100000));
    // Each Stack has its own storage, so first and second lay out equal strings apart; changes to
    // second must leave first's measurement exactly as before.
    Stack first(300), second(300);
    first.storage.setAttributedString(title);
    second.storage.setAttributedString(title);
    const QRectF used = first.measure();
    ASSERT_GT(used.height(), 10000);
    EXPECT_EQ(second.measure(), used);

    // Another width: that manager's lines only, as a manager of its own lays them out.
    second.setWidth(200);
    // A fresh stack at 200 points is the reference for second after its width changes.
    Stack alone(200);
    alone.storage.setAttributedString(title);
    EXPECT_EQ(second.measure(), alone.measure());
    EXPECT_GT(second.measure().height(), used.height());
    EXPECT_EQ(first.measure(), used);

    // An edit reaches the edited text alone.
    second.setWidth(300);
    const QString more = typedWords(20000);
    // 20,000 more characters appended at the end of second's text only.
    second.storage.replaceCharactersInRange(Range(title.length(), 0), AttributedString(more));
    Stack longer(300);
    // Laid out from scratch from the edited text, for comparison with second.
    longer.storage.setAttributedString(second.storage.attributedString());
    EXPECT_EQ(second.measure(), longer.measure());
    EXPECT_GT(second.measure().height(), used.height());
    EXPECT_EQ(first.measure(), used);
    EXPECT_EQ(first.layoutManager->glyphRangeForTextContainer(first.container), Range(0, title.length()));

    // Lines drawn at the end of the edited text show its end.
    QImage drawn = blankImage(300, 60);
    QImage expected = blankImage(300, 60);
    {
        QPainter painter(&drawn);
        const QRectF all = second.measure();
        // Offsetting by 60 minus the used bottom shows the last 60 points of the text.
        second.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, second.storage.length()), QPointF(0, 60 - all.bottom()), painter);
    }
    {
        QPainter painter(&expected);
        const QRectF all = longer.measure();
        longer.layoutManager->drawGlyphsForGlyphRangeAtPoint(Range(0, longer.storage.length()), QPointF(0, 60 - all.bottom()), painter);
    }
    EXPECT_FALSE(inkBounds(drawn).isNull());
    // Pixel for pixel: the edited layout draws its end as a fresh layout of the same text does.
    EXPECT_EQ(drawn, expected);
}

// A long title in several scripts, with emoji (sequences and flags drawn by
// another face) and accents: laid out in pieces, its lines break and stand as
// one layout of the whole title has them, at the widths a row takes in a
// window sized without and with its decorations.
TEST(TextLayout, ALongTitleOfMixedScriptsBreaksInPiecesAsWhole)
{
    const QString mixed = QStringLiteral("outline \u03C4\u03AF\u03C4\u03BB\u03BF\u03C2 \u0437\u0430\u043C\u0435\u0442\u043A\u0430 "
                                         "caf\u00E9 e\u0301t\u00E9 \U0001F600 \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                                         "\U0001F1EF\U0001F1F5 \u6728\u306E\u9805\u76EE notes, (items) \u2014 well-kept; ");
    // The mixed text repeated until the title reaches 140,000 characters.
    QString title;
    while (title.size() < 140000)
        title += mixed;
    const AttributedString text(title, {{FontAttributeName, QVariant::fromValue(Font(QStringLiteral("Helvetica"), 12))}});
    const struct {
        const char *name;
        double width;
    } widths[] = {{"a row's width in a window sized for no decorations", 575}, {"for its decorations", 571}};
    for (const auto &w : widths) {
        SCOPED_TRACE(w.name);
        textlayout::LayoutOptions options;
        options.containerWidth = w.width;
        options.lineFragmentPadding = 2;
        options.usesFontLeading = false;
        textlayout::TextLines pieces;
        pieces.layOut(text, options);
        options.longParagraph = std::numeric_limits<qsizetype>::max();
        textlayout::TextLines whole;
        whole.layOut(text, options);

        ASSERT_GT(whole.lines().size(), 100u);
        ASSERT_EQ(pieces.lines().size(), whole.lines().size());
        for (size_t i = 0; i < whole.lines().size(); ++i) {
            // Only characters, fragments and baselines must match exactly here, and not used
            // rects.
            ASSERT_EQ(pieces.lines()[i].characters, whole.lines()[i].characters) << "line " << i;
            ASSERT_EQ(pieces.lines()[i].fragment, whole.lines()[i].fragment) << "line " << i;
            ASSERT_EQ(pieces.lines()[i].baseline, whole.lines()[i].baseline) << "line " << i;
        }
        EXPECT_EQ(pieces.usedRect().height(), whole.usedRect().height());
        EXPECT_EQ(pieces.laidCharacters(), Range(0, text.length()));
    }
}

// Pieces laid out ahead in other threads, at the starts foreseen for them,
// give the lines, hits and drawing of pieces laid out one after another:
// where the foresight holds (plain words, one long word), where it fails
// (hyphens, punctuation, words wider than the line, other scripts) and
// across a first line of its own width.
TEST(TextLayout, PiecesLaidOutAheadAreThePiecesLaidOutInTurn)
{
    const Font plain(QStringLiteral("Helvetica"), 12);
    const AttributedString::Attributes attributes{{FontAttributeName, QVariant::fromValue(plain)}};
    ParagraphStyle indented;
    indented.firstLineHeadIndent = 30;
    indented.headIndent = 6;

    const QString words = typedWords(100000);
    // Hyphenated, numeric, punctuated, quoted, accented, double-spaced and kerning-prone words,
    // repeated to 100,000 characters.
    static const char *const marked[] = {"well-kept", "e-mail", "2026-12-16", "(items)", "notes,", "end.",
                                         "a/b", "Why?", "double  spaced", "x-ray", "AVAWAY", "Te", "\u00E9t\u00E9",
                                         "To", "\u201Cquoted\u201D", "-lead", "trail-", "1.5", "WAV."};
    QString punctuated;
    for (unsigned i = 0; punctuated.size() < 100000; ++i) {
        // Stepping by 5 and shifting every seventh word mixes the entries in an order that does
        // not simply repeat.
        punctuated += QString::fromUtf8(marked[(i * 5 + i / 7) % (sizeof marked / sizeof *marked)]);
        punctuated += QLatin1Char(' ');
    }
    QString wideWords = words;
    // A word of 200 'm's every 9,000 characters from 5,000 on, far wider than any width tried, so
    // it must break inside the word.
    for (qsizetype at = 5000; at < wideWords.size(); at += 9000)
        wideWords.insert(at, QString(200, QLatin1Char('m')) + QLatin1Char(' '));
    const QString mixed = QStringLiteral("outline \u03C4\u03AF\u03C4\u03BB\u03BF\u03C2 \u0437\u0430\u043C\u0435\u0442\u043A\u0430 "
                                         "caf\u00E9 e\u0301t\u00E9 \U0001F600 \u6728\u306E\u9805\u76EE notes, ");
    // Plain words for 40,000 characters, the mixed scripts until 80,000, then 40,000 more plain
    // words.
    QString scripts = words.left(40000);
    while (scripts.size() < 80000)
        scripts += mixed;
    scripts += words.left(40000);
    AttributedString styled(words, attributes);
    styled.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(indented), Range(0, words.size()));

    const struct {
        const char *name;
        AttributedString text;
        qsizetype longParagraph;
    } cases[] = {
        {"words", AttributedString(words, attributes), 16384},
        {"words in pieces longer than Qt's shaped runs", AttributedString(words + words, attributes), 65536},
        {"one word wrapped anywhere", AttributedString(QString(100000, QLatin1Char('w')), attributes), 16384},
        {"hyphens, digits and punctuation", AttributedString(punctuated, attributes), 16384},
        {"words wider than the line", AttributedString(wideWords, attributes), 16384},
        {"other scripts between words", AttributedString(scripts, attributes), 16384},
        {"a first line of its own width", styled, 16384},
        {"two paragraphs", AttributedString(words.left(60000) + QLatin1Char('\n') + words.mid(60000), attributes), 16384},
    };
    for (const auto &c : cases) {
        // 575 is a wide row, 121.5 a fractional width, and 37 narrower than many words.
        for (const double width : {575.0, 121.5, 37.0}) {
            SCOPED_TRACE(std::string(c.name) + " at width " + std::to_string(width));
            textlayout::LayoutOptions options;
            options.containerWidth = width;
            options.lineFragmentPadding = 2;
            options.usesFontLeading = false;
            options.longParagraph = c.longParagraph;
            // Laid out with piecesAhead left at its default; the next layout turns it off to get
            // pieces in turn.
            textlayout::TextLines ahead;
            ahead.layOut(c.text, options);
            options.piecesAhead = false;
            textlayout::TextLines inTurn;
            inTurn.layOut(c.text, options);

            ASSERT_GT(inTurn.lines().size(), 100u);
            ASSERT_EQ(ahead.lines().size(), inTurn.lines().size());
            for (size_t i = 0; i < inTurn.lines().size(); ++i) {
                const textlayout::Line &a = ahead.lines()[i];
                const textlayout::Line &b = inTurn.lines()[i];
                ASSERT_EQ(a.characters, b.characters) << "line " << i;
                ASSERT_EQ(a.fragment, b.fragment) << "line " << i;
                // Here the whole used rect must match exactly, not within a tolerance.
                ASSERT_EQ(a.used, b.used) << "line " << i;
                ASSERT_EQ(a.baseline, b.baseline) << "line " << i;
            }
            EXPECT_EQ(ahead.usedRect(), inTurn.usedRect());
            EXPECT_EQ(ahead.laidCharacters(), inTurn.laidCharacters());

            // A character near the start, one past the middle, and one near the end.
            for (const qsizetype at : {qsizetype(1), c.text.length() / 2 + 3, c.text.length() - 7}) {
                const qsizetype line = inTurn.lineForCharacter(at);
                ASSERT_GE(line, 0);
                EXPECT_EQ(ahead.lineForCharacter(at), line);
                const textlayout::Line &a = ahead.lines()[size_t(line)];
                const textlayout::Line &b = inTurn.lines()[size_t(line)];
                EXPECT_EQ(ahead.xForCharacter(a, at), inTurn.xForCharacter(b, at));
                double fa = 0, fb = 0;
                // Hits a third of the width into the line; both the character and the fraction
                // through it must be equal.
                EXPECT_EQ(ahead.characterForX(a, width / 3, &fa), inTurn.characterForX(b, width / 3, &fb));
                EXPECT_EQ(fa, fb);
            }
            if (width == 121.5) {
                // Drawing is compared once per case, at the fractional width, in a 130 × 80 image.
                const QImage end = drawnEnd(ahead, c.text.length(), 130, 80);
                EXPECT_FALSE(inkBounds(end).isNull());
                EXPECT_EQ(end, drawnEnd(inTurn, c.text.length(), 130, 80));
            }
        }
    }
}

// Nanoseconds of processor time this thread has had.
qint64 threadTime()
{
    timespec now{};
    // CLOCK_THREAD_CPUTIME_ID counts only processor time this thread ran, so waits and other
    // threads add nothing.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole seconds in nanoseconds plus the remaining nanoseconds.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One character in each of thousands of fonts in one paragraph, as a converted page may hold:
// laying it out (for the outline and for paper) and putting it into an editor's document take
// time in proportion to the fonts. Formats that differ only in their font's family were once
// each compared with every earlier one, so twice the fonts took six times as long.
TEST(TextLayout, AParagraphOfManyFontsTakesTimeInProportionToThem)
{
    auto paragraph = [](int fonts) {
        QString string;
        QList<QPair<qsizetype, AttributedString::Attributes>> runs;
        // Words of five characters, as text is (one word of thousands of characters costs its
        // own square to wrap).
        for (int i = 0; i < fonts; ++i) {
            // One character per run: letters cycle from a to z, and every fifth character is a
            // space.
            string += i % 5 == 4 ? QChar(u' ') : QChar(u'a' + i % 26);
            // Every run names its own family, "Face 0" to "Face N−1", so no two runs share a font.
            runs.append({1, {{FontAttributeName, fontValue(QStringLiteral("Face %1").arg(i), 12.0)}}});
        }
        return AttributedString::fromRuns(string, runs);
    };
    const AttributedString fewer = paragraph(4000);
    const AttributedString more = paragraph(8000);
    const struct {
        const char *name;
        std::function<void(const AttributedString &)> work;
        // Quadratic work took six to sixteen times as long. Putting 8,000 short runs into a
        // document takes tens of milliseconds, where a machine busy with other sanitized
        // programs was seen to add nearly half again to the larger turns.
        double bound = 3.5;
    } kinds[] = {
        {"laid out",
         [](const AttributedString &string) {
             textlayout::LayoutOptions options;
             options.containerWidth = 400;
             textlayout::TextLines lines;
             lines.layOut(string, options);
             ASSERT_FALSE(lines.lines().empty());
         }},
        {"put into an editor's document",
         [](const AttributedString &string) {
             // The formats an editor's document is given for the runs, made beforehand: what
             // the document does with them is measured, not the making.
             static QHash<qsizetype, QList<QTextCharFormat>> made;
             // Built on the first call for each string length and kept across turns, so the timing
             // covers the inserting and not the making of formats.
             QList<QTextCharFormat> &formats = made[string.length()];
             if (formats.isEmpty())
                 for (const AttributedString::Run &run : string.runs())
                     formats.append(qt::charFormatForAttributes(run.attributes, 72));
             QTextDocument document;
             QTextCursor cursor(&document);
             cursor.beginEditBlock();
             // Inserts one character per format, which holds because each run of these strings is
             // one character long.
             for (qsizetype i = 0; i < formats.size(); ++i)
                 cursor.insertText(string.string().mid(i, 1), formats[i]);
             cursor.endEditBlock();
             // A QTextDocument counts its closing paragraph separator as a character, hence one
             // more than the string.
             ASSERT_EQ(document.characterCount(), string.length() + 1);
         },
         5.0},
        {"laid out in an editor's document",
         [](const AttributedString &string) {
             // As the title's editor begins: a document of the runs, laid out, while the
             // outline keeps its own fonts of them. Families not installed must not each cost
             // the toolkit a face of its own, made again at each layout once let go.
             static QHash<qsizetype, QList<QFont>> shown;
             // The fonts are kept in a static hash across turns, so they stay in use while the
             // document is laid out.
             QList<QFont> &outline = shown[string.length()];
             if (outline.isEmpty())
                 for (const AttributedString::Run &run : string.runs()) {
                     QFont font = run.attributes.value(FontAttributeName).value<Font>().toQFontForDpi(72);
                     font.setHintingPreference(QFont::PreferNoHinting);
                     outline.append(font);
                     // Asking for the ascent makes the toolkit resolve each font before the
                     // document is built.
                     QFontMetricsF(outline.last()).ascent();
                 }
             QTextDocument document;
             QTextCursor cursor(&document);
             cursor.beginEditBlock();
             for (const AttributedString::Run &run : string.runs())
                 cursor.insertText(string.string().mid(run.range.location, run.range.length),
                                   qt::charFormatForAttributes(run.attributes, 72));
             cursor.endEditBlock();
             document.setTextWidth(400);
             ASSERT_GT(document.documentLayout()->documentSize().height(), 0);
         }},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The fonts are found first, once; then the fastest of a few turns of each, taken in
        // turn, in the time this thread ran: a busy machine slows some turns, never all of them.
        kind.work(more);
        // Starts at the largest value so that the first turn's time replaces it.
        qint64 fastest[2] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
        for (int turn = 0; turn < 11; ++turn) {
            // fewer and more alternate within each turn, so a slowdown over time reaches both.
            for (int i = 0; i < 2; ++i) {
                const qint64 before = threadTime();
                kind.work(i == 0 ? fewer : more);
                // Keeps each size's fastest turn, the one least slowed by other work.
                fastest[i] = std::min(fastest[i], threadTime() - before);
            }
        }
        // The floor of 1 keeps a zero time from dividing by zero. 20 ms and 45 ms give 2.25,
        // within 3.5.
        const double ratio = double(fastest[1]) / double(std::max<qint64>(fastest[0], 1));
        // Twice the time, and more for caches that twice the fonts outgrow (the sanitizer's own
        // bookkeeping most of all).
        EXPECT_LE(ratio, kind.bound) << "4,000 fonts " << fastest[0] / 1000000 << " ms, 8,000 fonts " << fastest[1] / 1000000
                              << " ms";
    }
    // Work the clock cannot hide: the toolkit is asked for the few faces that draw families not
    // installed, not for a font (and its cache entries) per family; and the families stay as
    // stored, through the editor's formats and when written.
    QSet<QFont> asked;
    for (const AttributedString::Run &run : more.runs()) {
        const QTextCharFormat format = qt::charFormatForAttributes(run.attributes, 72);
        // A QSet counts each distinct QFont once, however many runs give it.
        asked.insert(format.font());
        // Converting the format back must give the run's own Font, with its family as stored.
        ASSERT_EQ(qt::attributesForCharFormat(format, 72).value(FontAttributeName).value<Font>(),
                  run.attributes.value(FontAttributeName).value<Font>());
    }
    EXPECT_LE(asked.size(), 8) << "fonts asked of the toolkit for 8,000 families not installed";
    // Nor does the layout tell their formats apart by comparing each with the others: formats
    // differing in font alone have keys of their own.
    QSet<size_t> keys;
    for (const AttributedString::Run &run : more.runs())
        keys.insert(qt::attributesHash(run.attributes));
    EXPECT_GE(keys.size() + 8, size_t(more.runs().size())) << "format keys of 8,000 runs differing in font alone";
    // Each family's name must appear in the RTF ended by a semicolon, first and last alike: "Face
    // 0;" and "Face 3999;".
    const QByteArray rtf = RTFWriter::RTFFromRange(fewer, Range(0, fewer.length()));
    EXPECT_TRUE(rtf.contains("Face 0;") && rtf.contains("Face 3999;")) << rtf.left(200).constData();
}
