// The field editor lays a long paragraph out in pieces: what it shows and
// how the caret moves must be what Qt's own layout of the same document gives.
#include "platform/ui/FieldEditor.h"
#include "platform/ui/LongParagraphLayout.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>
#include <vector>

using platform::ui::DocumentLine;
using platform::ui::FieldEditor;
using platform::ui::LongParagraphLayout;

namespace {

QString words(int length, unsigned seed = 1)
{
    static const char *const list[] = {"alpha", "AV", "to", "Wave", "outline", "fi", "effect", "kern", "Type",
                                       "y.", "long-run", "row", "the", "Yes,", "LT"};
    QString text;
    unsigned v = seed;
    while (text.size() < length) {
        v = v * 1103515245u + 12345u;
        text += QLatin1String(list[(v >> 16) % (sizeof list / sizeof *list)]);
        text += QLatin1Char(' ');
    }
    text.truncate(length);
    return text;
}

// A paragraph of short runs, bold and plain in turn, as a converted page may have.
void insertRuns(QTextCursor &c, int repeats, const QString &bold = QStringLiteral("x"),
                const QString &plain = QStringLiteral("y "))
{
    QTextCharFormat strong;
    strong.setFontWeight(QFont::Bold);
    // One change: laying the paragraph out again at each run would take minutes.
    c.beginEditBlock();
    for (int i = 0; i < repeats; ++i) {
        c.insertText(bold, strong);
        c.insertText(plain, QTextCharFormat());
    }
    c.endEditBlock();
}

// Two editors over the same document content: one laid out in pieces, one by Qt.
class LongParagraphLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (FieldEditor *editor : {&pieces, &qt}) {
            editor->document()->setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 12));
            editor->resize(520, 200);
            editor->show();
        }
        qt.setLaysOutLongParagraphsInPieces(false);
    }

    // Does the same to both documents.
    void both(const std::function<void(FieldEditor &)> &change)
    {
        change(pieces);
        change(qt);
        ASSERT_EQ(pieces.document()->toRawText(), qt.document()->toRawText());
    }

    // The whole document, or only the top `page` of it (drawn with that clip).
    QImage drawn(FieldEditor &editor, int cursor, const QList<QAbstractTextDocumentLayout::Selection> &selections,
                 const QSizeF &page = QSizeF())
    {
        QAbstractTextDocumentLayout *layout = editor.document()->documentLayout();
        const QSize size =
            page.isValid() ? page.toSize() : QSize(560, int(std::ceil(layout->documentSize().height())) + 10);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        if (page.isValid())
            context.clip = QRectF(QPointF(0, 0), page);
        context.cursorPosition = cursor;
        context.palette = editor.palette();
        context.selections = selections;
        layout->draw(&painter, context);
        return image;
    }

    // What a change pushed along is laid out between events: a few turns of
    // the event loop, each laying out some.
    void settle()
    {
        for (int turn = 0; turn < 1000 && !pieces.longParagraphLayout()->isSettled(); ++turn)
            QCoreApplication::processEvents();
        ASSERT_TRUE(pieces.longParagraphLayout()->isSettled());
    }

    struct Edit {
        const char *name;
        std::function<void(QTextCursor &)> apply;
    };

    // Each edit, made to both documents in turn, leaves them alike.
    void expectEditsAlike(const std::vector<Edit> &edits)
    {
        for (const Edit &edit : edits) {
            both([&](FieldEditor &e) {
                QTextCursor c(e.document());
                edit.apply(c);
            });
            expectSame(QString::fromLatin1(edit.name));
        }
    }

    // Everything the user sees and does agrees between the two layouts.
    void expectSame(const QString &what, bool moves = true)
    {
        SCOPED_TRACE(what.toStdString());
        ASSERT_TRUE(pieces.longParagraphLayout() != nullptr) << "not laid out in pieces";
        ASSERT_TRUE(qt.longParagraphLayout() == nullptr);
        QAbstractTextDocumentLayout *a = pieces.document()->documentLayout();
        QAbstractTextDocumentLayout *b = qt.document()->documentLayout();
        settle();
        EXPECT_EQ(a->documentSize(), b->documentSize());
        const int n = pieces.document()->characterCount();
        // Carets.
        int caretMismatches = 0;
        for (int p = 0; p < n; p += (p % 7 == 0 ? 1 : 23)) {
            const DocumentLine la = pieces.lineForPosition(p);
            const DocumentLine lb = qt.lineForPosition(p);
            ASSERT_TRUE(la.line.isValid() && lb.line.isValid()) << p;
            const QRectF ra(la.origin.x() + la.line.cursorToX(p - la.layoutStart), la.origin.y() + la.line.y(), 1,
                            la.line.height());
            const QRectF rb(lb.origin.x() + lb.line.cursorToX(p - lb.layoutStart), lb.origin.y() + lb.line.y(), 1,
                            lb.line.height());
            if (ra != rb || la.lastInBlock != lb.lastInBlock
                || la.layoutStart + la.line.textStart() != lb.layoutStart + lb.line.textStart())
            {
                ADD_FAILURE() << "caret at " << p << ": " << ra.x() << "," << ra.y() << " vs " << rb.x() << ","
                              << rb.y();
                if (++caretMismatches > 5)
                    break;
            }
        }
        // Hits over the whole document and around it.
        int hitMismatches = 0;
        for (double y = -8; y < b->documentSize().height() + 8 && hitMismatches <= 5; y += 5.5)
            for (double x = -6; x < 540 && hitMismatches <= 5; x += 17.25)
                for (Qt::HitTestAccuracy accuracy : {Qt::FuzzyHit, Qt::ExactHit}) {
                    const int ha = a->hitTest(QPointF(x, y), accuracy);
                    const int hb = b->hitTest(QPointF(x, y), accuracy);
                    if (ha != hb) {
                        ADD_FAILURE() << "hit at " << x << "," << y << " (" << accuracy << "): " << ha << " vs " << hb;
                        ++hitMismatches;
                    }
                }
        // Drawing, with a caret and a selection.
        const int caret = n / 2;
        auto selection = [n](QTextDocument *doc) {
            QAbstractTextDocumentLayout::Selection s;
            s.cursor = QTextCursor(doc);
            s.cursor.setPosition(n / 3);
            s.cursor.setPosition(std::min(n - 1, n / 3 + 900), QTextCursor::KeepAnchor);
            s.format.setBackground(Qt::darkBlue);
            s.format.setForeground(Qt::white);
            return s;
        };
        const QImage ia = drawn(pieces, caret, {selection(pieces.document())});
        const QImage ib = drawn(qt, caret, {selection(qt.document())});
        EXPECT_TRUE(ia == ib) << "drawn differently";
        // Line movements from several places, down then up.
        for (const int start : {0, n / 5, n / 2, n - 1}) {
            if (!moves)
                break;
            for (FieldEditor *editor : {&pieces, &qt}) {
                QTextCursor c(editor->document());
                c.setPosition(start);
                editor->setTextCursor(c);
            }
            for (const char *command : {"moveDown:", "moveDown:", "moveDownAndModifySelection:", "moveUp:", "moveUp:",
                                        "moveRight:", "moveLeftAndModifySelection:", "moveUp:", "moveLeft:"}) {
                pieces.doCommandBySelector(QLatin1String(command));
                qt.doCommandBySelector(QLatin1String(command));
                ASSERT_EQ(pieces.textCursor().position(), qt.textCursor().position()) << command << " from " << start;
                ASSERT_EQ(pieces.textCursor().anchor(), qt.textCursor().anchor()) << command << " from " << start;
            }
        }
    }

    FieldEditor pieces;
    FieldEditor qt;
};

TEST_F(LongParagraphLayoutTest, ShortDocumentsKeepQtsLayout)
{
    both([](FieldEditor &e) { e.setString(words(3000)); });
    EXPECT_EQ(pieces.longParagraphLayout(), nullptr);
    both([](FieldEditor &e) { e.setString(words(30000)); });
    EXPECT_NE(pieces.longParagraphLayout(), nullptr);
    // Back to Qt's own once no paragraph is long.
    both([](FieldEditor &e) {
        QTextCursor c(e.document());
        c.setPosition(100);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    });
    EXPECT_EQ(pieces.longParagraphLayout(), nullptr);
    EXPECT_EQ(pieces.document()->documentLayout()->documentSize(), qt.document()->documentLayout()->documentSize());
}

TEST_F(LongParagraphLayoutTest, DocumentsLookAndActAsWithQtsLayout)
{
    struct Case {
        const char *name;
        std::function<void(FieldEditor &)> make;
        // Else kept with Qt's layout.
        bool inPieces = true;
    };
    const Case cases[] = {
        {"plain", [](FieldEditor &e) { e.setString(words(20000)); }},
        {"paragraphs",
         [](FieldEditor &e) {
             e.setString(words(300, 2) + QLatin1Char('\n') + words(12000, 3) + QLatin1Char('\n') + QLatin1Char('\n')
                         + words(9000, 4) + QLatin1Char('\n') + words(40, 5));
         }},
        {"other scripts", [](FieldEditor &e) { e.setString(words(20000) + QStringLiteral("\U0001F600 \u0393\u03b5\u03b9\u03ac")); },
         false},
        {"rich",
         [](FieldEditor &e) {
             QString html = QStringLiteral("<p>");
             for (int i = 0; i < 60; ++i)
                 html += QStringLiteral("%1 <span style=\"font-family:'DejaVu Serif'; font-size:%2pt\">%3</span> "
                                        "<a href=\"https://example.com/%4\">link %4</a> <b>%5</b> <i>%6</i> ")
                             .arg(words(120, i), QString::number(9 + i % 9), words(60, i + 100), QString::number(i),
                                  words(30, i + 200), words(25, i + 300));
             html += QStringLiteral("</p><p align=\"center\" style=\"margin-top:6px\">") + words(200, 9)
                 + QStringLiteral("</p>");
             e.setHtml(html);
         }},
        {"many runs",
         [](FieldEditor &e) {
             e.setString(QString());
             QTextCursor c(e.document());
             insertRuns(c, 4000);
         }},
        {"runs longer than a shaped item between short ones",
         [](FieldEditor &e) {
             e.setString(QString());
             QTextCursor c(e.document());
             insertRuns(c, 3, words(9, 21), words(5000, 22));
             insertRuns(c, 3000, QStringLiteral("AV"), QStringLiteral("Wa "));
         }},
        // Qt cuts a long run into items from the run's start, not the
        // paragraph's: a kerned pair across either place tells them apart.
        {"a kerned pair where a run that does not start at an item's length is cut",
         [](FieldEditor &e) {
             const QFontMetricsF metrics(e.document()->defaultFont());
             EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("AV")),
                       metrics.horizontalAdvance(QLatin1Char('A')) + metrics.horizontalAdvance(QLatin1Char('V')));
             QString run = words(9000, 23);
             // Across the run's first cut, and across the paragraph's second.
             run.replace(4096 - 1, 2, QStringLiteral("AV"));
             run.replace(2 * 4096 - 9 - 1, 2, QStringLiteral("AV"));
             e.setString(QString());
             QTextCursor c(e.document());
             insertRuns(c, 1, words(9, 21), run);
         }},
        {"style fallback",
         [](FieldEditor &e) {
             QTextCursor c(e.document());
             QTextCharFormat italic;
             italic.setFontFamilies({QStringLiteral("Liberation Sans")});
             italic.setFontItalic(true);
             QString text;
             for (int i = 0; i < 120; ++i)
                 text += words(100, i) + QStringLiteral(" \u0645\u0631\u062d\u0628\u0627 ");
             c.insertText(text, italic);
         },
         false},
    };
    for (const Case &c : cases) {
        both(c.make);
        if (c.inPieces)
            expectSame(QString::fromLatin1(c.name));
        else
            EXPECT_EQ(pieces.longParagraphLayout(), nullptr) << c.name;
    }
}

TEST_F(LongParagraphLayoutTest, EditsAreLaidOutAsQtLaysOutTheWholeParagraph)
{
    both([](FieldEditor &e) { e.setString(words(30000, 7) + QLatin1Char('\n') + words(500, 8)); });
    expectSame(QStringLiteral("start"));
    // A piece boundary of the long paragraph.
    int boundary = 0;
    for (int p = 3000; p < 30000; ++p)
        if (pieces.lineForPosition(p).layoutStart != pieces.lineForPosition(p - 1).layoutStart) {
            boundary = p;
            break;
        }
    ASSERT_GT(boundary, 0);
    const std::vector<Edit> edits = {
        {"key at the end of the paragraph", [](QTextCursor &c) { c.setPosition(30000); c.insertText(QStringLiteral("x")); }},
        {"key in the middle", [](QTextCursor &c) { c.setPosition(15003); c.insertText(QStringLiteral("W")); }},
        {"key at a piece boundary", [&](QTextCursor &c) { c.setPosition(boundary); c.insertText(QStringLiteral("m")); }},
        {"deletion joining a line across a piece boundary",
         [&](QTextCursor &c) {
             c.setPosition(boundary - 12);
             c.setPosition(boundary + 3, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }},
        {"paste of a long text", [](QTextCursor &c) { c.setPosition(8001); c.insertText(words(9000, 11)); }},
        {"a line break", [](QTextCursor &c) { c.setPosition(20000); c.insertText(QStringLiteral("\n")); }},
        {"undo", [](QTextCursor &c) { c.document()->undo(); }},
        {"undo again", [](QTextCursor &c) { c.document()->undo(); }},
    };
    expectEditsAlike(edits);
}

TEST_F(LongParagraphLayoutTest, EditsInAParagraphOfManyRunsAreLaidOutAsQtLaysItOut)
{
    both([](FieldEditor &e) {
        e.setString(QString());
        QTextCursor c(e.document());
        insertRuns(c, 5000, QStringLiteral("Wx"), QStringLiteral("Ay "));
        c.insertText(QStringLiteral("\n") + words(400, 3));
    });
    expectSame(QStringLiteral("start"));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    const std::vector<Edit> edits = {
        // 5 characters a repeat: bold at 5k and 5k+1, plain from 5k+2.
        {"key inside a bold run", [](QTextCursor &c) { c.setPosition(10001); c.insertText(QStringLiteral("W")); }},
        {"key where a run ends",
         [](QTextCursor &c) {
             c.setPosition(17002);
             c.insertText(QStringLiteral("m"));
         }},
        {"bold key inside a plain run",
         [&](QTextCursor &c) {
             c.setPosition(20003);
             c.insertText(QStringLiteral("AV"), bold);
         }},
        {"a stretch made bold, joining runs",
         [&](QTextCursor &c) {
             c.setPosition(6000);
             c.setPosition(6600, QTextCursor::KeepAnchor);
             c.mergeCharFormat(bold);
         }},
        {"deletion across runs",
         [](QTextCursor &c) {
             c.setPosition(12001);
             c.setPosition(12034, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }},
        {"key at the end of the paragraph",
         [](QTextCursor &c) {
             c.setPosition(c.document()->firstBlock().length() - 1);
             c.insertText(QStringLiteral("q"));
         }},
        {"undo", [](QTextCursor &c) { c.document()->undo(); }},
        {"undo again", [](QTextCursor &c) { c.document()->undo(); }},
    };
    expectEditsAlike(edits);
}

TEST_F(LongParagraphLayoutTest, AKeyThatMovesEveryLineAfterItShowsItsLinesAtOnceAndTheRestFollows)
{
    both([](FieldEditor &e) {
        e.setString(QString());
        QTextCursor c(e.document());
        insertRuns(c, 7000);
    });
    expectSame(QStringLiteral("start"));
    LongParagraphLayout *layout = pieces.longParagraphLayout();
    QSizeF reported;
    QObject::connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged,
                     [&](const QSizeF &size) { reported = size; });
    // Words pasted near the start: every line after them starts a word later,
    // and the paragraph is a line longer.
    const auto key = [](FieldEditor &e) {
        QTextCursor c(e.document());
        c.setPosition(3);
        e.setTextCursor(c);
        c.insertText(QStringLiteral("ab ").repeated(30));
    };
    both(key);
    EXPECT_FALSE(layout->isSettled()) << "the lines to the paragraph's end were laid out with the key";
    // What shows is laid out as it is drawn.
    const QSizeF page(560, 300);
    EXPECT_TRUE(drawn(pieces, 5, {}, page) == drawn(qt, 5, {}, page));
    EXPECT_FALSE(layout->isSettled()) << "drawing the top laid out the whole paragraph";
    // The rest follows between events, and its size is told.
    settle();
    EXPECT_EQ(reported, qt.document()->documentLayout()->documentSize());
    expectSame(QStringLiteral("the key, laid out between events"));
    // Asked about before it is laid out, the text after a key answers as Qt's layout does.
    both(key);
    ASSERT_FALSE(layout->isSettled());
    // Lines down from the key, as Qt's layout has them, laying out no more than they reach.
    for (FieldEditor *editor : {&pieces, &qt}) {
        QTextCursor c(editor->document());
        c.setPosition(100);
        editor->setTextCursor(c);
    }
    for (int i = 0; i < 5; ++i) {
        pieces.doCommandBySelector(QStringLiteral("moveDown:"));
        qt.doCommandBySelector(QStringLiteral("moveDown:"));
        ASSERT_EQ(pieces.textCursor().position(), qt.textCursor().position()) << "line " << i + 1;
    }
    EXPECT_FALSE(layout->isSettled()) << "moving down a few lines laid out the whole paragraph";
    // On down past the lines the key laid out.
    for (int i = 5; i < 150; ++i) {
        pieces.doCommandBySelector(QStringLiteral("moveDown:"));
        qt.doCommandBySelector(QStringLiteral("moveDown:"));
        ASSERT_EQ(pieces.textCursor().position(), qt.textCursor().position()) << "line " << i + 1;
    }
    const int n = pieces.document()->characterCount();
    for (const int position : {n - 2, n / 2, 60}) {
        const DocumentLine la = pieces.lineForPosition(position);
        const DocumentLine lb = qt.lineForPosition(position);
        ASSERT_TRUE(la.line.isValid() && lb.line.isValid()) << position;
        EXPECT_EQ(la.origin.y() + la.line.y(), lb.origin.y() + lb.line.y()) << position;
        EXPECT_EQ(la.layoutStart + la.line.textStart(), lb.layoutStart + lb.line.textStart()) << position;
    }
    const double bottom = qt.document()->documentLayout()->documentSize().height() - 5;
    EXPECT_EQ(pieces.document()->documentLayout()->hitTest(QPointF(200, bottom), Qt::FuzzyHit),
              qt.document()->documentLayout()->hitTest(QPointF(200, bottom), Qt::FuzzyHit));
    expectSame(QStringLiteral("the key, asked about"));
}

} // namespace

namespace {

TEST_F(LongParagraphLayoutTest, KeysTypedIntoALongParagraphEditAsQtDoes)
{
    platform::ui::TextDelegate delegateA, delegateB;
    pieces.setDelegate(&delegateA);
    qt.setDelegate(&delegateB);
    both([](FieldEditor &e) { e.setString(words(20000, 12) + QStringLiteral("xyz")); });
    struct Step {
        int at; // caret placed here first; -1 keeps it
        int selected;
        const char *command; // else insert text
        const char *text;
    };
    // An emoji typed into the long paragraph hands it back to Qt's layout.
    const Step steps[] = {
        {20003, 0, nullptr, "a"},      {-1, 0, nullptr, "bc"},          {20002, 0, "deleteBackward:", nullptr},
        {20001, 0, "deleteForward:", nullptr}, {10000, 40, nullptr, "typed over"}, {-1, 0, "deleteBackward:", nullptr},
        {5000, 3, "deleteForward:", nullptr},  {0, 0, nullptr, "first "},        {-1, 0, nullptr, "line\nbreak"}, {-1, 0, nullptr, "\xF0\x9F\x98\x80"},
    };
    for (const Step &step : steps) {
        for (FieldEditor *e : {&pieces, &qt}) {
            if (step.at >= 0)
                e->setSelectedRange(platform::Range(step.at, step.selected));
            if (step.command)
                e->doCommandBySelector(QLatin1String(step.command));
            else
                e->insertText(QString::fromUtf8(step.text));
        }
        ASSERT_EQ(pieces.document()->toRawText(), qt.document()->toRawText()) << (step.command ? step.command : step.text);
        EXPECT_EQ(pieces.selectedRange(), qt.selectedRange()) << (step.command ? step.command : step.text);
        if (step.text && QString::fromUtf8(step.text).contains(QChar(0xD83D)))
            EXPECT_EQ(pieces.longParagraphLayout(), nullptr);
        else
            expectSame(QString::fromUtf8(step.command ? step.command : step.text), false);
    }
    pieces.setDelegate(nullptr);
    qt.setDelegate(nullptr);
}

} // namespace

// Text being composed by an input method is drawn by Qt's layout, which
// shows it inside the paragraph; the pieces come back once it is committed.
TEST_F(LongParagraphLayoutTest, ComposedTextIsShownAsQtShowsIt)
{
    both([](FieldEditor &e) {
        e.setString(words(30000));
        QTextCursor c(e.document());
        c.setPosition(15000);
        e.setTextCursor(c);
    });
    ASSERT_NE(pieces.longParagraphLayout(), nullptr);
    for (FieldEditor *editor : {&pieces, &qt}) {
        QInputMethodEvent composing(QStringLiteral("\u00fcber"), {{QInputMethodEvent::Cursor, 4, 1, {}}});
        QCoreApplication::sendEvent(editor, &composing);
    }
    ASSERT_EQ(qt.document()->findBlock(15000).layout()->preeditAreaText(), QStringLiteral("\u00fcber"))
        << "the composition did not start";
    EXPECT_EQ(pieces.longParagraphLayout(), nullptr) << "composed text is shown by Qt's layout";
    EXPECT_TRUE(drawn(pieces, -1, {}) == drawn(qt, -1, {})) << "the composed text is drawn as Qt draws it";
    for (FieldEditor *editor : {&pieces, &qt}) {
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u00fcber"));
        QCoreApplication::sendEvent(editor, &commit);
    }
    ASSERT_EQ(pieces.document()->toRawText(), qt.document()->toRawText());
    expectSame(QStringLiteral("after the composition is committed"));
}

namespace {

// Each line of the paragraph laid out in pieces, from `from` to `to`, is the line Qt's
// layout of the whole paragraph has there, and none is wider than the text.
void expectLinesAsQt(FieldEditor &pieces, FieldEditor &qt, const QString &what, int from, int to)
{
    SCOPED_TRACE(what.toStdString());
    qt.document()->documentLayout()->documentSize();
    const QTextBlock block = qt.document()->firstBlock();
    const QTextLayout *whole = block.layout();
    const double right = pieces.document()->textWidth() - pieces.document()->documentMargin();
    int mismatches = 0;
    for (int i = 0; i < whole->lineCount() && mismatches < 5; ++i) {
        const QTextLine expected = whole->lineAt(i);
        const int start = block.position() + expected.textStart();
        if (start + expected.textLength() < from || start > to)
            continue;
        const DocumentLine line = pieces.lineForPosition(start);
        ASSERT_TRUE(line.line.isValid()) << start;
        const int got = line.layoutStart + line.line.textStart();
        const double x = line.origin.x() + line.line.x();
        if (got != start || line.line.textLength() != expected.textLength()
            || line.origin.y() + line.line.y() != whole->position().y() + expected.y()
            || line.line.naturalTextWidth() != expected.naturalTextWidth()) {
            ADD_FAILURE() << "line " << i << " at " << start << ": starts at " << got << ", "
                          << line.line.textLength() << " characters, " << line.line.naturalTextWidth()
                          << " wide, vs " << expected.textLength() << " characters, " << expected.naturalTextWidth()
                          << " wide";
            ++mismatches;
        }
        if (x + line.line.naturalTextWidth() > right + 0.5) {
            ADD_FAILURE() << "line " << i << " at " << start << " ends at " << x + line.line.naturalTextWidth()
                          << ", past the text's right edge " << right;
            ++mismatches;
        }
    }
}

// The underlines spelling as you type lays over each word of the text.
QList<QTextEdit::ExtraSelection> spellingMarks(QTextDocument *document)
{
    QList<QTextEdit::ExtraSelection> marks;
    const QString text = document->toRawText();
    for (int i = 0; i < text.size() && marks.size() < 20000;) {
        while (i < text.size() && !text.at(i).isLetter())
            ++i;
        int end = i;
        while (end < text.size() && text.at(end).isLetter())
            ++end;
        if (end > i) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(document);
            mark.cursor.setPosition(i);
            mark.cursor.setPosition(end, QTextCursor::KeepAnchor);
            mark.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
            mark.format.setUnderlineColor(Qt::red);
            marks.append(mark);
        }
        i = end;
    }
    return marks;
}

} // namespace

// Keys typed at many places of a long title of many runs, each place scrolled to first,
// with spelling's underlines laid over it and changed at each pause, and format-only
// changes among them: every line stays the line Qt's layout of the whole paragraph has.
TEST_F(LongParagraphLayoutTest, KeysAtManyPlacesOfATitleOfManyRunsLeaveEveryLineAsQtLaysItOut)
{
    platform::ui::TextDelegate delegateA, delegateB;
    pieces.setDelegate(&delegateA);
    qt.setDelegate(&delegateB);
    both([](FieldEditor &e) {
        e.setString(QString());
        QTextCursor c(e.document());
        insertRuns(c, 6000);
    });
    const int n = pieces.document()->characterCount() - 1;
    expectLinesAsQt(pieces, qt, QStringLiteral("start"), 0, n);
    auto spelling = [&] {
        pieces.setExtraSelections(spellingMarks(pieces.document()));
        qt.setExtraSelections(spellingMarks(qt.document()));
    };
    spelling();
    // What a window scrolled to a place draws: the lines above and around it.
    auto scrollTo = [&](int position) {
        const DocumentLine line = qt.lineForPosition(position);
        const double top = std::max(0.0, line.origin.y() + line.line.y() - 300);
        QImage page(560, 700, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&page);
        painter.translate(0, -top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, top, 560, 700);
        context.palette = pieces.palette();
        pieces.document()->documentLayout()->draw(&painter, context);
    };
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    // Places far apart, down the paragraph and back up, then near those typed at.
    const int places[] = {n / 2 + 1, n * 3 / 4, n - 40, n / 3, 7, n / 2 + 300, n * 3 / 4 - 1000, n / 2 + 5};
    int turn = 0;
    for (const int place : places) {
        // A scroll bar that comes and goes beside the title narrows and widens it.
        if (turn % 4 == 2)
            both([&](FieldEditor &e) { e.resize(e.width() == 520 ? 508 : 520, 200); });
        scrollTo(place);
        for (int key = 0; key < 6; ++key) {
            for (FieldEditor *e : {&pieces, &qt}) {
                if (key == 0)
                    e->setSelectedRange(platform::Range(place, 0));
                e->insertText(QStringLiteral("m"));
            }
            if (key == 1) {
                // A change of format only, at once, in the text the key pushed along that waits.
                both([&](FieldEditor &e) {
                    QTextCursor c(e.document());
                    c.setPosition(std::min(n - 50, place + 3000));
                    c.setPosition(std::min(n - 10, place + 3040), QTextCursor::KeepAnchor);
                    c.mergeCharFormat(underlined);
                });
            }
            // A pause: some turns of the loop lay out what waits, and spelling marks the text anew.
            for (int i = 0; i < 1 + (turn++ % 3); ++i)
                QCoreApplication::processEvents();
            if (key % 2 == 1)
                spelling();
            if (key == 3) {
                // A change of format only, over words around the caret.
                both([&](FieldEditor &e) {
                    QTextCursor c(e.document());
                    c.setPosition(std::max(0, place - 20));
                    c.setPosition(place + 30, QTextCursor::KeepAnchor);
                    c.mergeCharFormat(underlined);
                });
            }
        }
        ASSERT_EQ(pieces.document()->toRawText(), qt.document()->toRawText());
        expectLinesAsQt(pieces, qt, QStringLiteral("around the keys at %1").arg(place), place - 600, place + 600);
    }
    settle();
    expectLinesAsQt(pieces, qt, QStringLiteral("all, once laid out"), 0, pieces.document()->characterCount());
    pieces.setDelegate(nullptr);
    qt.setDelegate(nullptr);
}

// What waits after a key is laid out between events, or when a question reaches it, and
// what is laid out is asked to be drawn again: the window shows the lines where they now are.
TEST_F(LongParagraphLayoutTest, WhatIsLaidOutBetweenEventsIsAskedToBeRepainted)
{
    both([](FieldEditor &e) {
        e.setString(QString());
        QTextCursor c(e.document());
        insertRuns(c, 7000);
    });
    settle();
    LongParagraphLayout *layout = pieces.longParagraphLayout();
    // Words pasted near the start move every line after them.
    auto pasteNearStart = [&](const QString &words) {
        both([&](FieldEditor &e) {
            QTextCursor c(e.document());
            c.setPosition(3);
            e.setTextCursor(c);
            c.insertText(words.repeated(30));
        });
    };
    // What the layout asks to be repainted while `work` runs.
    auto askedDuring = [&](const std::function<void()> &work) {
        QRectF asked;
        const QMetaObject::Connection heard = QObject::connect(
            layout, &QAbstractTextDocumentLayout::update, [&](const QRectF &rect) { asked |= rect; });
        work();
        QObject::disconnect(heard);
        return asked;
    };
    pasteNearStart(QStringLiteral("ab "));
    ASSERT_FALSE(layout->isSettled());
    const QRectF asked = askedDuring([&] { settle(); });
    // The same when a question about the paragraph's end laid it all out before the next turn.
    const int n = pieces.document()->characterCount();
    pasteNearStart(QStringLiteral("cd "));
    ASSERT_FALSE(layout->isSettled());
    bool settledByQuestion = false;
    const QRectF askedAfterQuestion = askedDuring([&] {
        pieces.lineForPosition(pieces.document()->characterCount() - 2);
        settledByQuestion = layout->isSettled();
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
    });
    ASSERT_TRUE(settledByQuestion);
    // From the middle of the paragraph, laid out only between events (or for the question), to its end.
    const DocumentLine middle = qt.lineForPosition(n / 2);
    const double bottom = qt.document()->documentLayout()->documentSize().height();
    const QRectF moved(0, middle.origin.y() + middle.line.y(), 500, bottom - middle.origin.y() - middle.line.y());
    EXPECT_TRUE(asked.contains(moved)) << "asked to repaint " << asked.top() << " to " << asked.bottom()
                                       << ", the lines laid out between events are from " << moved.top() << " to "
                                       << moved.bottom();
    EXPECT_TRUE(askedAfterQuestion.contains(moved))
        << "asked to repaint " << askedAfterQuestion.top() << " to " << askedAfterQuestion.bottom()
        << ", the lines a question laid out are from " << moved.top() << " to " << moved.bottom();
}
