/*
 * Tests for WLFieldEditorTextView. A fixture puts the editor as a 300×100 child of a shown top
 * widget, gives it a spell document and a text delegate, and closes the spell tags of both test
 * documents when each test ends. Tests drive the editor through its own API and then check its
 * attributed string, its Qt document, its notifications, grabbed pixels, or counters it exposes
 * for the work done in checking and painting. Deferred spelling work runs only when a
 * ManualRunLoop is advanced. Undo tests install a TypingUndo so typing goes to a manager the test
 * groups itself. Spelling tests skip when the checker has no dictionary.
 */
#include "EditingTestSupport.h"

#include "editing/WLFieldEditorTextView.h"
#include "editing/WLSpellCheckManager.h"
#include "editing/SpellChecker.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/text/AttributedString.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/StyleFallback.h"
#include "platform/ui/LongParagraphLayout.h"
#include "platform/undo/UndoManager.h"

#include <QApplication>
#include <functional>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using platform::AttributedString;
using platform::Range;

namespace {

// Records the editor's notifications by name.
class NotificationLog {
public:
    // Subscribes to the five editor notifications below, keeping each observer token in a handle
    // together with the center it was added to.
    NotificationLog()
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {WLFieldEditorTextView::didChangeFontNotification(),
                                    WLFieldEditorTextView::didChangeColorNotification(),
                                    WLFieldEditorTextView::didReceiveCheckTextInDocumentNotification(),
                                    WLFieldEditorTextView::spellCheckingNoResultsNotification(),
                                    WLFieldEditorTextView::spellCheckingDidWrapNotification()})
            m_handles.emplace_back(center, center.addObserver(name, nullptr, [this](const platform::Notification &n) {
                                       // The lambda captures this, so names fill in arrival order
                                       // and tests can compare the exact sequence; nothing posted
                                       // leaves the list empty.
                                       names.append(n.name);
                                   }));
    }
    // Names of the logged notifications in the order they were posted; only the five names
    // subscribed above can appear.
    QStringList names;

private:
    // One handle per subscribed name, built with the center and the token that addObserver
    // returned.
    std::vector<platform::ObserverHandle> m_handles;
};

// Fixture shared by every test in this file: each test gets its own top widget, editor, settings
// and two stub documents.
class FieldEditorTextViewTest : public ::testing::Test {
protected:
    // The editor is given documentA as its spell document before it is shown, so spelling switches
    // changed by a test are stored under documentA's tag; showing both widgets lets grabs and
    // layout queries see a painted viewport.
    void SetUp() override
    {
        top = std::make_unique<QWidget>();
        top->resize(400, 200);
        editor = new WLFieldEditorTextView(top.get());
        editor->setGeometry(0, 0, 300, 100);
        editor->setSpellDocument(&documentA);
        editor->show();
        top->show();
        // An edit runs, as when the editor is over a cell.
        editor->setDelegate(&delegate);
    }
    // The spell check manager is reached through a shared accessor, so the tags of this test's
    // documents are closed here before the documents themselves are destroyed with the fixture.
    void TearDown() override
    {
        auto &manager = WLSpellCheckManager::spellCheckManager();
        for (platform::Document *doc : {static_cast<platform::Document *>(&documentA), static_cast<platform::Document *>(&documentB)})
            manager.closeSpellDocumentWithTag(manager.spellDocumentTagForDocument(doc));
        // Destroying the parent widget deletes the editor, its Qt child; the editor pointer is not
        // used after this.
        top.reset();
    }
    // Whether the character at position is underlined in the editor's Qt document.
    bool underlinedAt(std::int64_t position)
    {
        QTextCursor cursor(editor->document());
        // A QTextCursor reports the format of the character before its position, hence the +1:
        // underlinedAt(5) puts the cursor at 6 and reads the format of the character at index 5.
        cursor.setPosition(int(position + 1));
        return cursor.charFormat().fontUnderline();
    }
    // Pixels of the editor drawn in the spelling underline's red.
    int redPixels()
    {
        // Grabbing the viewport paints it now. A pixel counts as red when red > 150 and green and
        // blue are both < 110, which keeps black text and antialiased grey edges out of the count.
        const QImage image = editor->viewport()->grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
            }
        return red;
    }
    // Puts data on the system clipboard and runs the editor's paste, the path a user's paste
    // takes.
    void paste(QMimeData *data)
    {
        // The clipboard takes ownership of the mime data, which is why callers create it with new
        // and never delete it.
        QApplication::clipboard()->setMimeData(data);
        editor->paste();
    }

    // Declared first, so the initial values and the temporary defaults exist before the delegate,
    // documents and editor are built, and outlive them on destruction.
    ScopedSettings settings;
    platform::ui::TextDelegate delegate;
    StubDocument documentA, documentB;
    std::unique_ptr<QWidget> top;
    // Owned by top through Qt parenting; valid from SetUp until top.reset() in TearDown.
    WLFieldEditorTextView *editor = nullptr;
};

// One html paste, two modes: the plain editor takes the text flavour between the brackets and
// drops the red colour, while the rich editor keeps the colour but not the paragraph indents from
// the html's margin-left and text-indent.
TEST_F(FieldEditorTextViewTest, PastesArePlainInPlainTextAndCleanedInRichText)
{
    const QString html =
        QStringLiteral("<p style=\"margin-left:40px; text-indent:20px\"><span style=\"color:#ff0000\">bold</span> text</p>");
    {
        editor->setMeUpAsFieldEditorWithRichText(false);
        editor->setString(QStringLiteral("[]"));
        // The caret sits between the brackets, so the result shows that the pasted text was
        // inserted there and nothing was replaced.
        editor->setSelectedRange(Range(1, 0));
        auto *data = new QMimeData;
        data->setHtml(html);
        data->setText(QStringLiteral("bold text"));
        paste(data);
        EXPECT_EQ(editor->string(), "[bold text]");
        // Index 2 is the 'o' of the pasted word in "[bold text]", a character that came from the
        // html's red span.
        const auto color = editor->attributedString().attributesAtIndex(2).value(platform::ForegroundColorAttributeName);
        EXPECT_NE(color.value<platform::Color>().toQColor(), QColor(Qt::red));
    }
    {
        editor->setMeUpAsFieldEditorWithRichText(true);
        // With an empty string the paste forms the whole text, so index 0 below is the first
        // pasted character.
        editor->setString(QString());
        auto *data = new QMimeData;
        data->setHtml(html);
        paste(data);
        EXPECT_EQ(editor->string(), "bold text");
        const AttributedString text = editor->attributedString();
        EXPECT_EQ(text.attributesAtIndex(0).value(platform::ForegroundColorAttributeName).value<platform::Color>().toQColor(),
                  QColor(Qt::red));
        const auto style = text.attributesAtIndex(0).value(platform::ParagraphStyleAttributeName).value<platform::ParagraphStyle>();
        // The html asked for a 40px margin and a 20px first-line indent; both come back as zero.
        EXPECT_EQ(style.headIndent, 0);
        EXPECT_EQ(style.firstLineHeadIndent, 0);
    }
}

// Text another program offers only as plain text takes the font of the text
// it lands in, in plain and in rich editors, wherever the caret stands.
TEST_F(FieldEditorTextViewTest, PastedPlainTextTakesTheFontOfTheEditedText)
{
    // The font the edited text carries; the pasted text must come out with this font and this
    // point size.
    const platform::Font font(QStringLiteral("Helvetica"), 13);
    struct Case {
        const char *name;
        bool rich;
        std::int64_t caret;
    };
    // Carets at 0, 2 and 4 in "Text" cover inserting before, inside and after it; the plain editor
    // is tried only at the two ends.
    const Case cases[] = {
        {"plain, at the end", false, 4}, {"plain, at the start", false, 0},
        {"rich, at the end", true, 4},   {"rich, at the start", true, 0},
        {"rich, inside", true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->setMeUpAsFieldEditorWithRichText(c.rich);
        if (c.rich) {
            // In rich mode the font lives in the attributed string; in plain mode it is the editor
            // font set after the text.
            editor->setAttributedString(AttributedString(QStringLiteral("Text"), {{platform::FontAttributeName, QVariant::fromValue(font)}}));
        } else {
            editor->setString(QStringLiteral("Text"));
            editor->setEditorFont(font);
        }
        editor->setSelectedRange(Range(c.caret, 0));
        auto *data = new QMimeData;
        data->setText(QStringLiteral("pasted"));
        paste(data);
        // "Text" has 4 characters and "pasted" 6, so 10 means the pasted text was inserted and
        // nothing was lost.
        ASSERT_EQ(editor->string().size(), 10);
        const AttributedString text = editor->attributedString();
        const auto fontAt = [&](std::int64_t at) {
            return text.attributesAtIndex(at).value(platform::FontAttributeName).value<platform::Font>();
        };
        EXPECT_EQ(fontAt(c.caret).pointSize(), 13);
        // The pasted character at the caret must carry the same font as a character of the
        // original text: with caret 0 the result is "pastedText" and index 9 is its final 't';
        // otherwise index 0 is still the original 'T'.
        EXPECT_EQ(fontAt(c.caret), fontAt(c.caret == 0 ? 9 : 0));
        QTextCursor cursor(editor->document());
        // Position caret+1 reads the format of the first pasted character (the cursor reports the
        // character before it), checking the Qt document as well as the attributed string.
        cursor.setPosition(int(c.caret) + 1);
        EXPECT_EQ(QFontInfo(cursor.charFormat().font()).pixelSize(), QFontInfo(font.toQFont()).pixelSize()) << "drawn as large";
    }
}

// A family not installed is drawn by another face; a change of its size or style keeps the
// family the document names, whichever face draws it.
TEST_F(FieldEditorTextViewTest, AFontChangeKeepsTheNamedFamilyOfAFontNotInstalled)
{
    // Each case pairs a starting family with the conversion a font panel would apply to it.
    struct Case {
        const char *name;
        QString font;
        std::function<platform::Font(const platform::Font &)> convert;
    };
    const Case cases[] = {
        {"not installed, made bold", QStringLiteral("Face1"),
         [](const platform::Font &f) { return platform::Font(QStringLiteral("Face1-Bold"), f.pointSize()); }},
        {"not installed, made larger", QStringLiteral("Face1"), [](const platform::Font &f) { return f.withSize(30); }},
        {"not installed, given the face that draws it", QStringLiteral("Face1"),
         [](const platform::Font &f) {
             // Resolves the uninstalled name through Qt to the family that actually draws it, and
             // converts to that family at the original size.
             return platform::Font::fromQFont(QFont(platform::Font(QStringLiteral("Face1"), f.pointSize()).toQFont().family()))
                 .withSize(f.pointSize());
         }},
        {"installed, made larger", QStringLiteral("DejaVuSans"), [](const platform::Font &f) { return f.withSize(30); }},
    };
    // Every case starts from "Title" fully selected in the case's font at 14 points, so changeFont
    // applies the conversion to the whole run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->setMeUpAsFieldEditorWithRichText(true);
        const platform::Font before(c.font, 14);
        editor->setAttributedString(AttributedString(QStringLiteral("Title"), {{platform::FontAttributeName, QVariant::fromValue(before)}}));
        editor->setSelectedRange(Range(0, 5));
        editor->changeFont(c.convert);
        const platform::Font after =
            editor->attributedString().attributesAtIndex(2).value(platform::FontAttributeName).value<platform::Font>();
        // The expected font is the conversion applied to the font the document named, not to the
        // face Qt substituted for it.
        EXPECT_EQ(after.fontName(), c.convert(before).fontName());
        EXPECT_EQ(after.pointSize(), c.convert(before).pointSize());
        // currentFont is what the editor reports for the selection; its name must match the
        // converted one as well.
        EXPECT_EQ(editor->currentFont().fontName(), c.convert(before).fontName()) << "the font panel is shown another name";
    }
}

// Pasting html whose img points at a real local file must not load that file into the document.
TEST_F(FieldEditorTextViewTest, PastedHtmlReadsNoLocalFile)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("secret.png");
    // The image file really exists, so a read of it would have succeeded and left a non-null image
    // resource behind.
    QImage(4, 4, QImage::Format_ARGB32).save(image);
    editor->setMeUpAsFieldEditorWithRichText(true);
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("before<img src=\"%1\">after").arg(QUrl::fromLocalFile(image).toString()));
    paste(data);
    EXPECT_TRUE(editor->string().startsWith("before"));
    // No image resource is registered under the file's URL, so the document never read the file.
    EXPECT_TRUE(editor->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(image)).value<QImage>().isNull());
}

// Dropped local files become their file name followed by their URL in parentheses, separated by a
// space, in both modes; the https URL in the same drop adds nothing.
TEST_F(FieldEditorTextViewTest, DroppedFilesBecomeNamesWithTheirUrls)
{
    for (bool rich : {false, true}) {
        editor->setMeUpAsFieldEditorWithRichText(rich);
        editor->setString(QString());
        // Created on the stack because it is handed straight to the editor and not to the
        // clipboard.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/notes.txt"), QUrl::fromLocalFile("/tmp/a b.pdf"),
                      QUrl("https://example.com/x")});
        ASSERT_TRUE(editor->readSelectionFromMimeData(&data));
        // The space in "a b.pdf" appears percent-encoded as %20 in the URL, while the shown name
        // keeps the space.
        EXPECT_EQ(editor->string(), "notes.txt (file:///tmp/notes.txt) a b.pdf (file:///tmp/a%20b.pdf)") << rich;
    }
    QMimeData nothing;
    // Mime data with no usable content is refused and reports false.
    EXPECT_FALSE(editor->readSelectionFromMimeData(&nothing));
}

// All of "under" is underlined directly through a QTextCursor and the caret is put at its end,
// with underline typing attributes set as well.
TEST_F(FieldEditorTextViewTest, PlainTypingDoesNotContinueAnUnderline)
{
    for (bool rich : {false, true}) {
        editor->setMeUpAsFieldEditorWithRichText(rich);
        editor->setString(QStringLiteral("under"));
        QTextCursor cursor(editor->document());
        cursor.select(QTextCursor::Document);
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        cursor.mergeCharFormat(underline);
        cursor.movePosition(QTextCursor::End);
        editor->setTextCursor(cursor);
        editor->setTypingAttributes(platform::AttributedString::Attributes{{platform::UnderlineStyleAttributeName, 1}});
        // The typed "x" lands at index 5, after the five underlined characters.
        editor->insertText(QStringLiteral("x"));
        // Only the rich editor carries the underline on to the new character; in plain mode it
        // does not, while the original text keeps its underline in both modes.
        EXPECT_EQ(underlinedAt(5), rich) << "rich " << rich;
        EXPECT_TRUE(underlinedAt(0));
    }
}

// In plain mode, switching link detection links or unlinks URLs in the existing text at once, with
// no edit needed; in rich mode the switch adds no links.
TEST_F(FieldEditorTextViewTest, LinkDetectionLinksPlainTextAtOnce)
{
    // Reads the link attribute at index i; an invalid QVariant means no link.
    auto linkAt = [&](std::int64_t i) {
        return editor->attributedString().attributesAtIndex(i).value(platform::LinkAttributeName);
    };
    editor->setMeUpAsFieldEditorWithRichText(false);
    editor->setString(QStringLiteral("see https://example.com now"));
    editor->setAutomaticLinkDetectionEnabled(false);
    EXPECT_FALSE(linkAt(6).isValid());
    editor->setAutomaticLinkDetectionEnabled(true);
    // Index 6 lies inside the URL, which starts at index 4 after "see ".
    EXPECT_EQ(linkAt(6).value<QUrl>(), QUrl("https://example.com"));
    // The word "see" before the URL gets no link.
    EXPECT_FALSE(linkAt(0).isValid());
    editor->setAutomaticLinkDetectionEnabled(false);
    EXPECT_FALSE(linkAt(6).isValid());

    // Rich text keeps its links as they are.
    editor->setMeUpAsFieldEditorWithRichText(true);
    editor->setString(QStringLiteral("see https://example.com now"));
    editor->setAutomaticLinkDetectionEnabled(true);
    EXPECT_FALSE(linkAt(6).isValid());
}

// A spelling switch changed in the editor is stored under the tag of the editor's own spell
// document only.
TEST_F(FieldEditorTextViewTest, SwitchesAreStoredForTheEditorsDocumentOnly)
{
    auto &manager = WLSpellCheckManager::spellCheckManager();
    const auto tagA = manager.spellDocumentTagForDocument(&documentA);
    const auto tagB = manager.spellDocumentTagForDocument(&documentB);
    const QString key = QStringLiteral("isContinuousSpellCheckingEnabled");
    // Document B's value is read before any change, so it is known to be the untouched setting.
    const bool preference = manager.boolAttributeValueForKeyWithSpellDocumentTag(key, tagB);
    editor->setContinuousSpellCheckingEnabled(!preference);
    // The editor is on documentA (set in SetUp), so A's stored value is now the flipped one.
    EXPECT_EQ(manager.boolAttributeValueForKeyWithSpellDocumentTag(key, tagA), !preference);

    editor->setSpellDocument(&documentB);
    // After moving to documentB, restoring reads B's stored attributes, which still hold the
    // original value.
    editor->restoreSpellCheckingAttributes();
    EXPECT_EQ(editor->isContinuousSpellCheckingEnabled(), preference);
    EXPECT_EQ(manager.boolAttributeValueForKeyWithSpellDocumentTag(key, tagB), preference);

    // Without a document nothing is stored.
    editor->setSpellDocument(nullptr);
    // With no spell document the editor reports tag 0.
    EXPECT_EQ(editor->spellCheckerDocumentTag(), 0);
    editor->setGrammarCheckingEnabled(true);
    // The switch still takes effect in the editor even though no document tag stores it.
    EXPECT_TRUE(editor->isGrammarCheckingEnabled());
}

// Each checkSpelling selects the next misspelling after the selection; once none is left it posts
// the no-results notification and keeps the selection.
TEST_F(FieldEditorTextViewTest, FindNextMisspellingSelectsItOrReportsNone)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    NotificationLog log;
    // "wrld" is at 0 with length 4; "wrld is fine but " is 17 characters long, so "teh" is at 17
    // with length 3.
    editor->setString(QStringLiteral("wrld is fine but teh end"));
    editor->setSelectedRange(Range(0, 0));
    editor->checkSpelling();
    EXPECT_EQ(editor->selectedRange(), Range(0, 4));
    editor->checkSpelling();
    EXPECT_EQ(editor->selectedRange(), Range(17, 3));
    // Finding the two words posted none of the logged notifications.
    EXPECT_TRUE(log.names.isEmpty());
    editor->checkSpelling();
    // Exactly one notification: no results, and no wrap notification before it.
    EXPECT_EQ(log.names, QStringList{WLFieldEditorTextView::spellCheckingNoResultsNotification()});
    EXPECT_EQ(editor->selectedRange(), Range(17, 3));
}

// Enabling continuous spelling marks the current text at once, with no run loop turn; disabling
// removes every mark.
TEST_F(FieldEditorTextViewTest, SpellingWhileTypingMarksTheEditedText)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    editor->setString(QStringLiteral("a wrld"));
    editor->setContinuousSpellCheckingEnabled(true);
    // "wrld" starts after "a " at index 2 and has 4 characters.
    EXPECT_EQ(editor->misspelledRanges(), (QList<Range>{Range(2, 4)}));
    editor->setContinuousSpellCheckingEnabled(false);
    EXPECT_TRUE(editor->misspelledRanges().isEmpty());
}

// Spelling marks belong to the edit: when it ends they go, and a check still
// pending from the last keystrokes does not bring them back.
TEST_F(FieldEditorTextViewTest, SpellingMarksGoWhenTheEditEnds)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    // Deferred spelling checks wait until runLoop.advance, so the test can end the edit while a
    // check is still pending.
    platform::ManualRunLoop runLoop;
    editor->setString(QStringLiteral("a wrld"));
    editor->setContinuousSpellCheckingEnabled(true);
    ASSERT_FALSE(editor->misspelledRanges().isEmpty());
    // Confirms the red underline is really painted before the edit ends, so the later zero counts
    // mean something.
    ASSERT_GT(redPixels(), 0) << "the mark is drawn";
    editor->setSelectedRange(Range(6, 0));
    // Typing with a delegate set starts an edit and leaves a spelling check pending for the
    // changed text.
    editor->insertText(QStringLiteral(" agian"));
    ASSERT_TRUE(editor->isEditing());
    editor->forceEndEditing();
    EXPECT_TRUE(editor->misspelledRanges().isEmpty());
    EXPECT_EQ(redPixels(), 0);
    // Runs the pending check that the typing scheduled; the marks must stay gone after it.
    runLoop.advance(5);
    EXPECT_TRUE(editor->misspelledRanges().isEmpty()) << "the pending check ran after the end";
    EXPECT_EQ(redPixels(), 0);
    // Switches spelling off so no check is left pending after the test.
    editor->setContinuousSpellCheckingEnabled(false);
}

// A font change, a colour change and check-text-in-document each post their notification, in that
// order; the ruler and undo/redo stay off.
TEST_F(FieldEditorTextViewTest, PanelsAndCommandsAreAnnounced)
{
    NotificationLog log;
    editor->setString(QStringLiteral("text"));
    editor->changeFont([](const platform::Font &font) { return font.withSize(30); });
    EXPECT_EQ(editor->currentFont().pointSize(), 30);
    editor->changeColor(platform::Color::fromQColor(Qt::red));
    EXPECT_EQ(editor->currentTextColor().toQColor(), QColor(Qt::red));
    // The check-text notification is still posted with this flag set to false.
    editor->setIsCheckTextInDocument(false);
    editor->checkTextInDocument();
    EXPECT_EQ(log.names, (QStringList{WLFieldEditorTextView::didChangeFontNotification(),
                                      WLFieldEditorTextView::didChangeColorNotification(),
                                      WLFieldEditorTextView::didReceiveCheckTextInDocumentNotification()}));
    // The editor ignores a request to show the ruler.
    editor->setRulerVisible(true);
    EXPECT_FALSE(editor->isRulerVisible());
    EXPECT_FALSE(editor->isUndoRedoEnabled());
}

// Line fragment queries on "first line\nsecond": the first line covers 0..11 including the
// newline, and the second covers 11..17.
TEST_F(FieldEditorTextViewTest, LayoutQueriesFollowTheLines)
{
    editor->setString(QStringLiteral("first line\nsecond"));
    struct Case {
        std::int64_t index;
        Range line;
    } cases[] = {{0, {0, 11}}, {10, {0, 11}}, {11, {11, 6}}, {16, {11, 6}}, {17, {11, 6}}};
    for (const Case &c : cases)
        EXPECT_EQ(editor->lineFragmentRangeForCharacterAtIndex(c.index), c.line) << c.index;

    const QRectF first = editor->boundingRectForCharacterRange(Range(0, 0));
    const QRectF second = editor->boundingRectForCharacterRange(Range(11, 0));
    EXPECT_GT(second.y(), first.y());
    // A point just inside the left edge of the second line maps to its first character, 11.
    EXPECT_EQ(editor->characterIndexForInsertionAtPoint(QPointF(1, second.center().y())), 11);
    const QRectF end = editor->boundingRectForCharacterRange(Range(17, 0));
    // A point 50 pixels past the end of the text maps to the end position, 17.
    EXPECT_EQ(editor->characterIndexForInsertionAtPoint(end.center() + QPointF(50, 0)), 17);
    // A range beyond the text yields no rectangles.
    EXPECT_EQ(editor->rectArrayForCharacterRange(Range(99, 0)).size(), 0);
    // The default line height of a 12-point Helvetica agrees with a laid-out line within 3 pixels.
    EXPECT_NEAR(editor->defaultLineHeightForFont(platform::Font("Helvetica", 12)), second.height(), 3);
}

// An undo manager the editor's typing goes to (each change its own group), for as long as it lives.
struct TypingUndo {
    // Declared before undo, which takes its address, so it is constructed first and destroyed
    // last.
    platform::ManualEventTurn turn;
    platform::UndoManager undo{&turn};
    TypingUndo()
    {
        // With event grouping off, tests mark each undo step themselves with
        // begin/endUndoGrouping.
        undo.setGroupsByEvent(false);
        // Every editor asks this hook for its undo manager while this object lives.
        WLFieldEditorTextView::setUndoManagerHook([this](const WLFieldEditorTextView &) { return &undo; });
    }
    // Clears the hook so later tests do not reach an undo manager that has been destroyed.
    ~TypingUndo() { WLFieldEditorTextView::setUndoManagerHook(nullptr); }
};

} // namespace

// Smart quotes, dashes and replacements as the user types, one character at
// a time; nothing changes inside a link or with the switches off.
TEST_F(FieldEditorTextViewTest, TypingSubstitutesQuotesDashesAndReplacements)
{
    // Each case lists the characters typed, whether the quote, dash and replacement switches are
    // on, and the expected text.
    struct Case {
        const char *typed;
        bool on;
        const char16_t *expected;
    } cases[] = {
        {"\"yes\" she said", true, u"\u201Cyes\u201D she said"},
        {"don't", true, u"don\u2019t"},
        {"a -- b", true, u"a \u2014 b"},
        {"a - b", true, u"a \u2013 b"},
        {"(c) 1/2 ", true, u"\u00A9 \u00BD "},
        {"1/23 ", true, u"1/23 "},
        {"https://x.org/a--b ", true, u"https://x.org/a--b "},
        {"\"a\" -- (c) ", false, u"\"a\" -- (c) "},
    };
    for (const Case &c : cases) {
        editor->setAutomaticQuoteSubstitutionEnabled(c.on);
        editor->setAutomaticDashSubstitutionEnabled(c.on);
        editor->setAutomaticTextReplacementEnabled(c.on);
        editor->setString(QString());
        // Typed one character at a time so each substitution is triggered by the key that
        // completes it, as it would be when a user types.
        for (QChar ch : QString::fromUtf8(c.typed))
            editor->insertText(QString(ch));
        EXPECT_EQ(editor->string(), QString::fromUtf16(c.expected)) << c.typed;
        // Substitutions can shorten the text (two hyphens become one dash), and the caret must
        // still end after the last character.
        EXPECT_EQ(editor->selectedRange(), Range(editor->length(), 0)) << c.typed;
    }
}

// Italic Arabic, whose only face here has no italic: the editor draws it
// upright instead of leaving it out, and the text keeps its italic font.
TEST_F(FieldEditorTextViewTest, TextInAStyleItsFaceLacksIsDrawnUpright)
{
    // A string of Arabic characters; only its script matters here.
    const QString arabic = QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
    const QString title = QStringLiteral("Arabic ") + arabic;
    // Lays out the title in the given font and returns the rightmost column holding dark ink (grey
    // < 160), or -1 when nothing is drawn.
    auto inkRight = [&](const QString &font) {
        editor->setRichText(true);
        editor->setAttributedString(AttributedString(
            title, {{platform::FontAttributeName, QVariant::fromValue(platform::Font(font, 16))}}));
        // Lets pending layout and paint events run so the grab shows the current text.
        QApplication::processEvents();
        const QImage image = editor->grab().toImage();
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 160)
                    right = std::max(right, x);
        return right;
    };
    const int upright = inkRight(QStringLiteral("LiberationSans"));
    const int italic = inkRight(QStringLiteral("LiberationSans-Italic"));
    // Had the Arabic been dropped, the italic ink would end well short of the upright ink; 90%
    // allows for the slant and the italic Latin letters.
    EXPECT_GT(italic, upright * 0.9) << "the Arabic words are drawn";
    // Index 10 falls inside the Arabic, after the 7 characters of "Arabic "; it must keep the
    // italic font even though it is drawn upright.
    EXPECT_EQ(editor->attributedString().attributeAtIndex(platform::FontAttributeName, 10).value<platform::Font>(),
              platform::Font(QStringLiteral("LiberationSans-Italic"), 16))
        << "what is drawn upright keeps its font";
}

// Typing undo keeps the text as it stood before each run of typing, though
// the editor reads only what each key changes: undoing every run gives back
// each earlier rich text exactly, redoing them the typed one.
TEST_F(FieldEditorTextViewTest, TypingRunsUndoToTheExactTextTheyBeganFrom)
{
    TypingUndo typing;
    platform::UndoManager &undo = typing.undo;
    platform::ParagraphStyle centred;
    centred.alignment = platform::TextAlignment::Center;
    platform::ParagraphStyle spaced;
    spaced.paragraphSpacing = 6;
    const QVariant serif = QVariant::fromValue(platform::Font(QStringLiteral("LiberationSerif-Italic"), 14));
    editor->setRichText(true);
    // Runs of 6, 6 and 16 characters cover "First ", "words\n" and "second line here": the first
    // in an italic serif and centred, the second centred, the third with paragraph spacing 6.
    editor->setAttributedString(AttributedString::fromRuns(
        QStringLiteral("First words\nsecond line here"),
        {{6, {{platform::FontAttributeName, serif}, {platform::ParagraphStyleAttributeName, QVariant::fromValue(centred)}}},
         {6, {{platform::ParagraphStyleAttributeName, QVariant::fromValue(centred)}}},
         {16, {{platform::ParagraphStyleAttributeName, QVariant::fromValue(spaced)}}}}));
    // The text before each key or command.
    QList<AttributedString> before;
    // Records the text before each key and wraps the key in its own undo group.
    auto key = [&](const QString &text) {
        before << editor->attributedString();
        undo.beginUndoGrouping();
        editor->insertText(text);
        undo.endUndoGrouping();
    };
    auto command = [&](const char *name) {
        before << editor->attributedString();
        undo.beginUndoGrouping();
        editor->doCommandBySelector(QString::fromLatin1(name));
        undo.endUndoGrouping();
    };
    // The caret is put after "First words", so "a" and "b" give "First wordsab".
    editor->setSelectedRange(Range(11, 0));
    key(QStringLiteral("a"));
    key(QStringLiteral("b"));
    // Two deletes at 3 remove 'r' and then 'i', giving "Fst wordsab"; position 12 is then the
    // start of the second line, where "S" is typed.
    editor->setSelectedRange(Range(3, 0));
    command("deleteBackward:");
    command("deleteBackward:");
    editor->setSelectedRange(Range(12, 0));
    key(QStringLiteral("S"));
    // Selecting (4, 3) covers "wor", which "Z" replaces.
    editor->setSelectedRange(Range(4, 3));
    key(QStringLiteral("Z"));
    const AttributedString typed = editor->attributedString();
    EXPECT_EQ(typed.string(), QStringLiteral("Fst Zdsab\nSsecond line here"));
    // Each undo goes back to the text before some earlier key (a run of keys is one step).
    qsizetype last = before.size();
    while (undo.canUndo() && last > 0) {
        undo.undo();
        qsizetype found = last - 1;
        // Searches backwards, because a run of keys may undo as one step and skip several
        // snapshots.
        while (found >= 0 && editor->attributedString() != before[found])
            --found;
        ASSERT_GE(found, 0) << "an undo gave a text no key began from: "
                            << editor->attributedString().debugDescription().toStdString();
        last = found;
    }
    // Undoing everything must reach the first snapshot, the text before any key.
    EXPECT_EQ(last, 0) << "undoing all gives the text before the first key";
    EXPECT_EQ(editor->attributedString(), before.first());
    while (undo.canRedo())
        undo.redo();
    EXPECT_EQ(editor->attributedString(), typed);
}

// Keys typed into italic text that mixes characters its face lacks: the
// plainer style redone around each change gives what the whole paragraph
// redone would.
TEST_F(FieldEditorTextViewTest, TypingKeepsThePlainerStyleWhereTheFaceLacksIt)
{
    editor->setRichText(true);
    const QVariant italic = QVariant::fromValue(platform::Font(QStringLiteral("LiberationSans-Italic"), 16));
    editor->setAttributedString(AttributedString(QStringLiteral("Arabic \u0645\u0631\u062d\u0628\u0627 end"),
                                                 {{platform::FontAttributeName, italic}}));
    // Per character: whether the layout shows it upright.
    auto shown = [&] {
        // Per character of the first block, whether Qt's layout has an explicit non-italic format
        // there, that is, whether the character is drawn upright; block.length() - 1 leaves out
        // the block separator.
        const QTextBlock block = editor->document()->firstBlock();
        QList<bool> upright(block.length() - 1, false);
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            for (int i = range.start; i < range.start + range.length && i < upright.size(); ++i)
                upright[i] = range.format.hasProperty(QTextFormat::FontItalic) && !range.format.fontItalic();
        return upright;
    };
    // What the whole paragraph redone gives, fragment by fragment.
    auto expected = [&] {
        // Recomputes the fallback ranges for every fragment of the paragraph with its font
        // resolved against the document default, as if the whole paragraph were redone.
        const QTextBlock block = editor->document()->firstBlock();
        const QString text = block.text();
        QList<bool> upright(text.size(), false);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QFont font = fragment.charFormat().font().resolve(editor->document()->defaultFont());
            for (const QTextLayout::FormatRange &range : platform::qt::styleFallbackRanges(
                     text, fragment.position() - block.position(), fragment.length(), font))
                for (int i = range.start; i < range.start + range.length; ++i)
                    upright[i] = true;
        }
        return upright;
    };
    // Without any fallback range the comparisons below would pass trivially.
    ASSERT_TRUE(expected().contains(true)) << "the face has no italic Arabic here";
    struct Edit {
        const char *what;
        int at, remove;
        const char16_t *insert;
    } edits[] = {
        {"Arabic typed at the end", -1, 0, u"\u0644"},
        {"a space then Latin at the end", -1, 0, u" x"},
        {"Arabic inside Latin", 2, 0, u"\u0639"},
        {"a mark after Arabic", 9, 0, u"\u064E"},
        {"Latin inside Arabic", 10, 0, u"q"},
        {"that Latin deleted", 10, 1, u""},
        {"Arabic typed over Latin", 0, 3, u"\u0628"},
        {"a space deleted between Arabic words", 6, 1, u""},
    };
    for (const Edit &edit : edits) {
        // An at of -1 means the end of the current text, which grows as the edits accumulate.
        const int at = edit.at < 0 ? int(editor->length()) : edit.at;
        editor->setSelectedRange(Range(at, edit.remove));
        editor->insertText(QString::fromUtf16(edit.insert));
        // After every edit, the upright characters drawn match those the whole paragraph redone
        // gives.
        EXPECT_EQ(shown(), expected()) << edit.what;
    }
}

namespace {

// A title of many formatting runs, as a converted page gives: "xy " repeated, each x bold.
AttributedString manyRunsTitle(int repeats)
{
    // With repeats 2 the text is "xy xy " and the runs are 1 bold, 2 plain, 1 bold, 2 plain: 2 ×
    // repeats runs over 3 × repeats characters.
    const QVariant bold = QVariant::fromValue(platform::Font(QStringLiteral("LiberationSans-Bold"), 12));
    QList<QPair<qsizetype, AttributedString::Attributes>> runs;
    for (int i = 0; i < repeats; ++i) {
        runs.append({1, {{platform::FontAttributeName, bold}}});
        runs.append({2, AttributedString::Attributes()});
    }
    return AttributedString::fromRuns(QStringLiteral("xy ").repeated(repeats), runs);
}

// Characters the editor's document reports changed, removed and added, while it runs.
qsizetype charactersReportedChanged(QTextDocument *document, const std::function<void()> &run)
{
    // Sums removed plus added characters over every contentsChange the document emits while run
    // executes.
    qsizetype changed = 0;
    const QMetaObject::Connection connection = QObject::connect(
        document, &QTextDocument::contentsChange, [&changed](int, int removed, int added) { changed += removed + added; });
    run();
    // Disconnected before returning, so the lambda's reference to the local counter is never used
    // after it is gone.
    QObject::disconnect(connection);
    return changed;
}

} // namespace

// Undoing typing in a title of many runs changes the typed characters back,
// not the whole title: an undo costs what the keys it undoes cost.
TEST_F(FieldEditorTextViewTest, UndoInATitleOfManyRunsChangesOnlyWhatWasTyped)
{
    // Repeats of 2000 give a 6000-character title of 4000 runs, so an undo that rewrote the whole
    // title would report thousands of characters.
    TypingUndo typing;
    platform::UndoManager &undo = typing.undo;
    constexpr int Repeats = 2000;
    editor->setRichText(true);
    editor->setAttributedString(manyRunsTitle(Repeats));
    const struct {
        const char *what;
        Range selection;
        QStringList keys; // "\b" deletes backward
    } cases[] = {
        {"three keys in the middle", Range(3 * Repeats / 2, 0), {"a", "b", "c"}},
        {"a word at the start", Range(0, 0), {"H", "i", " "}},
        {"three keys at the end", Range(3 * Repeats, 0), {"e", "n", "d"}},
        {"two deletes across runs", Range(301, 0), {"\b", "\b"}},
        {"a key over runs selected", Range(30, 7), {"Z"}},
    };
    // Each case restores the original title at its end, so every case starts from the same text.
    for (const auto &one : cases) {
        SCOPED_TRACE(one.what);
        const AttributedString before = editor->attributedString();
        editor->setSelectedRange(one.selection);
        // The keys of one typing run: one undo step.
        const qsizetype typing = charactersReportedChanged(editor->document(), [&] {
            undo.beginUndoGrouping();
            for (const QString &key : one.keys) {
                if (key == QLatin1String("\b"))
                    editor->doCommandBySelector(QStringLiteral("deleteBackward:"));
                else
                    editor->insertText(key);
            }
            undo.endUndoGrouping();
        });
        const AttributedString typed = editor->attributedString();
        // Checks the keys really changed the text, so the undo cost below measures something.
        ASSERT_NE(typed, before);
        const qsizetype undoing = charactersReportedChanged(editor->document(), [&] { undo.undo(); });
        EXPECT_EQ(editor->attributedString(), before);
        // Undo may report a couple of characters more than the typing did, but nowhere near the
        // title's length.
        EXPECT_LE(undoing, typing + 2) << "the undo's change covers the typed characters, not the "
                                       << before.length() << " of the title";
        const qsizetype redoing = charactersReportedChanged(editor->document(), [&] { undo.redo(); });
        EXPECT_EQ(editor->attributedString(), typed);
        EXPECT_LE(redoing, typing + 2);
        // Undoes the redo so the next case starts from before.
        undo.undo();
        ASSERT_EQ(editor->attributedString(), before);
    }
}

// Spelling as you type checks the words a key changed, and keeps the marks
// elsewhere where they are: the marks are those a check of the whole text gives.
TEST_F(FieldEditorTextViewTest, SpellingAfterAKeyChecksTheWordsItChanged)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    platform::ManualRunLoop runLoop;
    // "qzx " repeated 4000 times gives 16000 characters, and each "qzx" is one misspelling, hence
    // 4000 marks.
    constexpr int Words = 4000;
    editor->setString(QStringLiteral("qzx ").repeated(Words));
    editor->setContinuousSpellCheckingEnabled(true);
    ASSERT_EQ(editor->misspelledRanges().size(), Words);
    auto &manager = WLSpellCheckManager::spellCheckManager();
    const std::int64_t tag = manager.spellDocumentTagForDocument(&documentA);
    // The marks a check of the whole text gives, using the document's own checking types; the
    // incremental marks must equal them after every edit.
    auto wholeCheck = [&] {
        const QString text = editor->string();
        QList<Range> found;
        for (const auto &result : manager.spellChecker().checkString(
                 text, Range(0, text.size()), manager.textCheckingTypesToSpellCheckiingWithSpellDocumentTag(tag), tag))
            found.append(result.range());
        return found;
    };
    const QByteArray token(300, 'a');
    const struct {
        const char *what;
        int at, remove;
        QByteArray insert;
        // Most edits may check at most 64 characters; edits involving the 300-character token
        // allow 320.
        int checksAtMost = 64;
        // A second edit in the same pause (thenAt < -1: none).
        int thenAt = -2, thenRemove = 0;
        QByteArray thenInsert;
    } edits[] = {
        {"a misspelt word typed at the start", 0, 0, "wrld "},
        {"a letter that mends it", 1, 0, "o"},
        {"a space deleted joining two words in the middle", 2 * Words + 3, 1, ""},
        {"that joined word split again", 2 * Words + 3, 0, " "},
        {"a word typed at the end", -1, 0, "teh"},
        {"a letter inside a misspelt word", 41, 0, "q"},
        {"words typed over a selection", 100, 12, "one two "},
        {"a 300-character token typed in the middle", 2 * Words, 0, token + ' ', 320},
        {"a letter near the start of that token", 2 * Words + 10, 0, "b", 320},
        {"a letter near its end", 2 * Words + 290, 0, "c", 320},
        {"two edits in one pause, the second before the first", -1, 0, " teh", 64, 0, 0, "wrld "},
    };
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.what);
        // Positions are taken from the text as it stands, since the edits accumulate.
        const int at = edit.at < 0 ? int(editor->length()) : edit.at;
        editor->setSelectedRange(Range(at, edit.remove));
        editor->insertText(QString::fromLatin1(edit.insert));
        if (edit.thenAt >= -1) {
            editor->setSelectedRange(Range(edit.thenAt < 0 ? editor->length() : edit.thenAt, edit.thenRemove));
            editor->insertText(QString::fromLatin1(edit.thenInsert));
        }
        // Counters read before the turn; their growth over one turn is the work the edits cost.
        const qsizetype before = editor->spellingCharactersChecked();
        const qsizetype marksBefore = editor->spellingMarksHandled();
        runLoop.advance(1);
        const qsizetype checked = editor->spellingCharactersChecked() - before;
        const qsizetype marks = editor->spellingMarksHandled() - marksBefore;
        EXPECT_GT(checked, 0) << "the change was checked";
        EXPECT_LE(checked, edit.checksAtMost) << "spelling checked " << checked << " characters of " << editor->length();
        EXPECT_EQ(editor->misspelledRanges(), wholeCheck());
        // One turn may touch at most 8 marks out of about 4000, so marks away from the edit are
        // left as they are.
        EXPECT_LE(marks, 8) << "the turn handled " << marks << " marks of " << editor->misspelledRanges().size();
    }
    editor->setContinuousSpellCheckingEnabled(false);
}

// A paint visits the marks of the lines it paints, found by search: a title
// twice as long, with twice the marks, costs the same to paint; and the
// layout is handed no marks to draw as selections.
TEST_F(FieldEditorTextViewTest, PaintingVisitsTheMarksOfThePaintedLines)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    // handed plus visited for each text length; both must be equal.
    std::vector<std::uint64_t> work;
    for (const int words : {4000, 8000}) {
        SCOPED_TRACE(words);
        // Spelling is switched off before the new text so enabling it marks the whole text again.
        editor->setContinuousSpellCheckingEnabled(false);
        editor->setString(QStringLiteral("qzx ").repeated(words));
        editor->setContinuousSpellCheckingEnabled(true);
        ASSERT_EQ(editor->misspelledRanges().size(), words);
        // Long enough that the editor lays it out in pieces, which is the case this test is about.
        ASSERT_NE(editor->longParagraphLayout(), nullptr) << "the title is laid out in pieces";
        const std::uint64_t selections = platform::ui::LongParagraphLayout::selectionsDrawn();
        const qsizetype marks = editor->spellingMarksPainted();
        // The grab paints the viewport, so the counters grow by what one paint does.
        ASSERT_GT(redPixels(), 0);
        const std::uint64_t handed = platform::ui::LongParagraphLayout::selectionsDrawn() - selections;
        const std::uint64_t visited = std::uint64_t(editor->spellingMarksPainted() - marks);
        // The marks are drawn by the editor itself; the layout is handed at most 4 selections,
        // whatever the number of marks.
        EXPECT_LE(handed, 4u) << "the layout was handed " << handed << " selections for " << words << " marks";
        EXPECT_GT(visited, 0u);
        // The paint visits only marks on painted lines, at most 100.
        EXPECT_LE(visited, 100u) << "a paint of " << editor->viewport()->height() << " pixels visited " << visited
                                 << " marks";
        work.push_back(handed + visited);
    }
    // The 8000-word text costs exactly the same to paint as the 4000-word one, since the same
    // lines are visible.
    EXPECT_EQ(work[0], work[1]) << "the same lines painted cost the same whatever the title's length";
    editor->setContinuousSpellCheckingEnabled(false);
}

// The marks drawn by the editor look as Qt draws a spelling underline laid
// over the text as a selection, in a short paragraph and in a long one laid
// out in pieces, outside the selection and not within it.
TEST_F(FieldEditorTextViewTest, SpellingUnderlineLooksAsQtDrawsIt)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    // Zero cursor width keeps the caret out of the compared images.
    editor->setCursorWidth(0);
    const struct {
        const char *what;
        QString text;
        Range selection;
        // A position whose line is painted alone, in an editor as tall as the text.
        int shown = 0;
        // The text around it in a larger font.
        bool larger = false;
    } cases[] = {
        {"a short paragraph", QStringLiteral("a wrld of teh words, agian and agian"), Range(0, 0)},
        {"a long paragraph", QStringLiteral("a wrld of teh words, agian and agian ").repeated(400), Range(0, 0)},
        {"a selection over a mark", QStringLiteral("a wrld of teh words, agian and agian"), Range(4, 8)},
        {"a long paragraph scrolled past its first pieces",
         QStringLiteral("a wrld of teh words, agian and agian ").repeated(400), Range(0, 0), 9000},
        {"a long paragraph with marks in a larger font",
         QStringLiteral("a wrld of teh words, agian and agian ").repeated(400), Range(0, 0), 9000, true},
        {"a misspelt word wrapped over two lines", QStringLiteral("a ") + QStringLiteral("qzx").repeated(30) + " teh",
         Range(0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        editor->setContinuousSpellCheckingEnabled(false);
        // A tall editor lets a position deep in the text be painted; a 100-pixel band around it is
        // grabbed.
        editor->setGeometry(0, 0, 300, c.shown > 0 ? 8000 : 100);
        editor->setString(c.text);
        if (c.larger) {
            QTextCursor around(editor->document());
            // Marks 26 points on the 600 characters around the shown position, so marks there are
            // drawn in a larger font.
            around.setPosition(c.shown - 300);
            around.setPosition(c.shown + 300, QTextCursor::KeepAnchor);
            QTextCharFormat larger;
            larger.setFontPointSize(26);
            around.mergeCharFormat(larger);
            ASSERT_NE(editor->longParagraphLayout(), nullptr) << "the paragraph is still laid out in pieces";
        }
        editor->setSelectedRange(c.selection);
        // The whole viewport for short cases; otherwise a 100-pixel band starting 20 pixels above
        // the shown line.
        QRect band = editor->viewport()->rect();
        if (c.shown > 0) {
            const QRectF line = editor->boundingRectForCharacterRange(Range(c.shown, 1));
            band = QRect(0, int(line.top()) - 20, band.width(), 100);
        }
        // The text with no marks, for telling below that the marks changed the image.
        const QImage plain = editor->viewport()->grab(band).toImage();
        editor->setContinuousSpellCheckingEnabled(true);
        const QList<Range> marks = editor->misspelledRanges();
        ASSERT_FALSE(marks.isEmpty());
        EXPECT_TRUE(editor->extraSelections().isEmpty()) << "the marks are the editor's, not Qt's";
        const QImage drawn = editor->viewport()->grab(band).toImage();
        // Below the first misspelt word shown, red.
        const auto shown
            = std::find_if(marks.begin(), marks.end(), [&](const Range &mark) { return mark.location >= c.shown; });
        ASSERT_NE(shown, marks.end());
        // Moves the word's rectangle from text coordinates into the grabbed band's coordinates.
        const QRectF word = editor->boundingRectForCharacterRange(*shown)
                                .translated(editor->textContainerOrigin() - QPointF(0, band.top()));
        int red = 0;
        // Rows down to just below the word, where the underline is drawn.
        for (int y = int(word.top()); y < int(word.bottom()) + 2; ++y)
            for (int x = int(word.left()); x < int(word.right()); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                red += pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110;
            }
        EXPECT_GT(red, 0) << "the underline shows under the misspelt word";
        // Qt's own: the marks as selections of a spelling underline.
        editor->setContinuousSpellCheckingEnabled(false);
        QList<QTextEdit::ExtraSelection> selections;
        for (const Range &mark : marks) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(editor->document());
            selection.cursor.setPosition(int(mark.location));
            selection.cursor.setPosition(int(mark.end()), QTextCursor::KeepAnchor);
            selection.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
            selection.format.setUnderlineColor(Qt::red);
            selections.append(selection);
        }
        // The same marks laid over the text as Qt extra selections with a red spell-check
        // underline.
        editor->setExtraSelections(selections);
        const QImage qt = editor->viewport()->grab(band).toImage();
        editor->setExtraSelections({});
        EXPECT_NE(drawn, plain);
        // The editor's marks must match Qt's drawing pixel for pixel.
        EXPECT_TRUE(drawn == qt) << "the editor's underline differs from Qt's";
    }
    // Restores the fixture's size for later tests.
    editor->setGeometry(0, 0, 300, 100);
}

// Each mark is underlined over exactly its characters on each line it
// spans: in a short paragraph, deep in a long one laid out in pieces, and on
// the second line of a word wrapped over two.
TEST_F(FieldEditorTextViewTest, SpellingUnderlineSpansExactlyTheMarkOnEachLine)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    editor->setCursorWidth(0);
    // One misspelt word in each.
    const QString words = QStringLiteral("the world of words ");
    const struct {
        const char *what;
        QString text;
        // The line of the mark looked at.
        int line;
    } cases[] = {
        {"a short paragraph", QStringLiteral("the wrld of words"), 0},
        {"a long paragraph, past its first pieces", words.repeated(500) + QStringLiteral("the wrld ") + words.repeated(500),
         0},
        {"the second line of a wrapped word", QStringLiteral("the ") + QStringLiteral("qzx").repeated(30) + " words", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        editor->setContinuousSpellCheckingEnabled(false);
        // As tall as the text: a title's editor shows it whole.
        editor->setGeometry(0, 0, 300, c.text.size() > 1000 ? 8000 : 100);
        editor->setString(c.text);
        editor->setSelectedRange(Range(0, 0));
        editor->setContinuousSpellCheckingEnabled(true);
        const QList<Range> marks = editor->misspelledRanges();
        ASSERT_EQ(marks.size(), 1);
        const Range mark = marks.first();
        if (c.text.size() > platform::ui::LongParagraphLayout::LongParagraph) {
            ASSERT_NE(editor->longParagraphLayout(), nullptr) << "the paragraph is laid out in pieces";
            // The mark lies beyond the first two pieces, so the test covers marks in later pieces.
            ASSERT_GT(mark.location, 2 * platform::ui::LongParagraphLayout::PieceLength);
        }
        // The mark's line painted alone.
        const QList<QRectF> lines = editor->rectArrayForCharacterRange(mark);
        ASSERT_GT(lines.size(), c.line);
        const QRectF line = lines[c.line].translated(editor->textContainerOrigin());
        // A band exactly the height of the mark's line, so the columns found below belong to that
        // line alone.
        const QRect band(0, int(line.top()), editor->viewport()->width(), int(std::ceil(line.height())));
        const QImage drawn = editor->viewport()->grab(band).toImage();
        const QRectF word = line.translated(0, -band.top());
        // The columns of the line holding the underline's red, however faint.
        int first = drawn.width(), last = -1, columns = 0;
        for (int x = 0; x < drawn.width(); ++x) {
            bool red = false;
            for (int y = 0; y < drawn.height(); ++y) {
                const QColor pixel = drawn.pixelColor(x, y);
                // A looser test than elsewhere: any pixel where red exceeds green and blue by more
                // than 30, so faint antialiased ends of the underline still count.
                red = red || pixel.red() - std::max(pixel.green(), pixel.blue()) > 30;
            }
            if (red) {
                first = std::min(first, x);
                last = x;
                ++columns;
            }
        }
        // The red must not start before the mark's left edge, rounded down.
        EXPECT_GE(first, int(std::floor(word.left()))) << "red starts before the mark at " << word.left();
        EXPECT_LE(last, int(std::ceil(word.right()))) << "red goes past the mark's end at " << word.right();
        // The red must cover at least 80% of the mark's width, so a stub of underline fails.
        EXPECT_GE(columns, int(word.width() * 0.8)) << "the underline covers " << columns << " of " << word.width()
                                                   << " columns of the mark";
    }
    editor->setGeometry(0, 0, 300, 100);
    editor->setContinuousSpellCheckingEnabled(false);
}

// Between a change and the spelling turn after it, the marks move with the
// text as cursors would: by what was typed or deleted before them, closed up
// where their text went, grown by what is typed at their end, and kept where
// only a format changed.
TEST_F(FieldEditorTextViewTest, SpellingMarksMoveWithTheTextUntilChecked)
{
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    // The check after each change waits for runLoop.advance, so the marks read at once are the
    // moved ones, not freshly checked ones.
    platform::ManualRunLoop runLoop;
    // The marks are "wrld" at (2, 4) and "teh" at (10, 3).
    const QString text = QStringLiteral("a wrld of teh words");
    const struct {
        const char *what;
        Range replaced;
        QString typed;
        QList<Range> marks;
        // Made bold instead of typed over.
        bool restyled = false;
    } cases[] = {
        {"text typed before the marks", Range(0, 0), QStringLiteral("so "), {Range(5, 4), Range(13, 3)}},
        {"text deleted before them", Range(0, 2), QString(), {Range(0, 4), Range(8, 3)}},
        {"text deleted over the first", Range(1, 6), QString(), {Range(1, 0), Range(4, 3)}},
        {"a letter typed at a mark's end", Range(6, 0), QStringLiteral("q"), {Range(2, 5), Range(11, 3)}},
        {"a mark made bold", Range(2, 4), QString(), {Range(2, 4), Range(10, 3)}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        editor->setContinuousSpellCheckingEnabled(false);
        editor->setString(text);
        editor->setContinuousSpellCheckingEnabled(true);
        ASSERT_EQ(editor->misspelledRanges(), (QList<Range>{Range(2, 4), Range(10, 3)}));
        // Applied directly to the Qt document, so only a format changes and no text does.
        if (c.restyled) {
            QTextCursor cursor(editor->document());
            cursor.setPosition(int(c.replaced.location));
            cursor.setPosition(int(c.replaced.end()), QTextCursor::KeepAnchor);
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            cursor.mergeCharFormat(bold);
        } else {
            editor->setSelectedRange(c.replaced);
            editor->insertText(c.typed);
        }
        // Read before the turn, so these are the moved marks, not the results of a new check.
        EXPECT_EQ(editor->misspelledRanges(), c.marks);
        // Runs the check the change scheduled before the next case resets the text.
        runLoop.advance(1);
    }
    editor->setContinuousSpellCheckingEnabled(false);
}
