// The field editor chooses the layout for its document again at every change:
// that choice must look at what the change brought, not at the whole paragraph.
#include "platform/ui/FieldEditor.h"
#include "platform/ui/LongParagraphLayout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <functional>

using platform::ui::FieldEditor;
using platform::ui::LongParagraphLayout;

namespace {

// One paragraph of "xy " runs, each in a colour of its own.
void insertColouredRuns(QTextCursor &c, int runs)
{
    c.beginEditBlock();
    for (int i = 0; i < runs; ++i) {
        QTextCharFormat format;
        format.setForeground(QColor::fromRgb(QRgb(0x10000 + i * 7)));
        c.insertText(QStringLiteral("xy "), format);
    }
    c.endEditBlock();
}

class LongParagraphChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor.document()->setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 12));
        editor.resize(520, 200);
        editor.show();
        QTextCursor c(editor.document());
        insertColouredRuns(c, Runs);
        ASSERT_NE(editor.longParagraphLayout(), nullptr);
    }

    static constexpr int Runs = 4000;
    FieldEditor editor;
};

// A key anywhere in a paragraph of thousands of formats costs the choice of
// layout what the key brought, not the paragraph's formats.
TEST_F(LongParagraphChoiceTest, AKeyLooksAtWhatItBrought)
{
    for (const int at : {1, 3 * Runs / 2, 3 * Runs}) {
        const std::uint64_t before = LongParagraphLayout::suitabilityWork();
        QTextCursor c(editor.document());
        c.setPosition(at);
        c.insertText(QStringLiteral("a"));
        const std::uint64_t work = LongParagraphLayout::suitabilityWork() - before;
        EXPECT_LE(work, 16u) << "a key at " << at << " in " << Runs << " coloured runs";
        EXPECT_NE(editor.longParagraphLayout(), nullptr) << "a plain key keeps the pieces";
    }
}

// What the pieces cannot show, brought by a change into the middle of the
// paragraph, gives the document back to Qt's layout.
TEST_F(LongParagraphChoiceTest, AChangeBringingWhatPiecesCannotShowLeavesThem)
{
    const struct {
        const char *what;
        std::function<void(QTextCursor &)> change;
    } cases[] = {
        {"superscript text",
         [](QTextCursor &c) {
             QTextCharFormat up;
             up.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
             c.insertText(QStringLiteral("2"), up);
         }},
        {"an image",
         [](QTextCursor &c) {
             QTextImageFormat image;
             image.setName(QStringLiteral("none"));
             c.insertImage(image);
         }},
        {"justified paragraph",
         [](QTextCursor &c) {
             QTextBlockFormat justified;
             justified.setAlignment(Qt::AlignJustify);
             c.mergeBlockFormat(justified);
         }},
        {"a superscript run restyled in place",
         [](QTextCursor &c) {
             c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 2);
             QTextCharFormat down;
             down.setVerticalAlignment(QTextCharFormat::AlignSubScript);
             c.mergeCharFormat(down);
         }},
    };
    for (const auto &one : cases) {
        SCOPED_TRACE(one.what);
        QTextCursor c(editor.document());
        c.setPosition(3 * Runs / 2);
        one.change(c);
        EXPECT_EQ(editor.longParagraphLayout(), nullptr);
        editor.document()->clear();
        QTextCursor again(editor.document());
        insertColouredRuns(again, Runs);
        ASSERT_NE(editor.longParagraphLayout(), nullptr);
    }
}

} // namespace
