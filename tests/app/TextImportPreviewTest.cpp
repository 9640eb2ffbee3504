/*
 * Tests the text import preview dialog. Each test runs previewFileURL with a proposed encoding and
 * answers its modal panel through scripted modals. The answer callback first runs an optional
 * action, such as choosing encodings from the pop-up. It then snapshots what the dialog shows,
 * because after the run returns the view has already been emptied. The fixture registers the
 * window resources and seeds the recent-encodings list in temporary user defaults, so recentFront
 * can read back which encoding an accepted run saved. Most tests write their input into a
 * temporary folder first.
 */
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "app/WLTextImportPreview.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/WindowResources.h"
#include "tests/support/ScriptedModals.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::StringEncoding;
using platform::ui::ModalResponseCancel;
using platform::ui::ModalResponseStop;

namespace {

// Short aliases for the platform encoding constants used as proposals and menu choices; ShiftJIS
// is given by its raw value.
constexpr StringEncoding UTF8 = platform::UTF8StringEncoding;
constexpr StringEncoding UTF16 = platform::UnicodeStringEncoding;
constexpr StringEncoding ASCII = platform::ASCIIStringEncoding;
constexpr StringEncoding Latin1 = platform::ISOLatin1StringEncoding;
constexpr StringEncoding WindowsLatin1 = platform::WindowsCP1252StringEncoding;
constexpr StringEncoding ShiftJIS = 0x80000A01;

// Tests compare the message field and the pop-up title against this localized name, not against
// raw encoding values.
QString nameOf(StringEncoding encoding)
{
    return platform::TextEncodings::localizedNameOfStringEncoding(encoding);
}

// What the preview shows while it runs.
struct Seen {
    QString text, message, title, popUpTitle;
    // scroll is the vertical scroll bar's value, and hasAutoItem is true when the pop-up holds an
    // item tagged 1.
    int scroll = 0;
    bool hasAutoItem = false;
};

// Must be called while the panel is up, inside the modal callback: once previewFileURL returns,
// the view is empty and the visible rect is null.
Seen look(WLTextImportPreview &preview)
{
    Seen seen;
    seen.text = preview.view()->toPlainText();
    seen.message = preview.messageField()->text();
    seen.title = preview.window()->windowTitle();
    seen.popUpTitle = preview.popupButton()->titleOfSelectedItem();
    seen.scroll = preview.view()->verticalScrollBar()->value();
    seen.hasAutoItem = preview.popupButton()->indexOfItemWithTag(1) >= 0;
    return seen;
}

class TextImportPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // registerResources must run before any WLTextImportPreview is built, or construction
        // raises as the first test shows; the recent list starts as UTF-8 then Windows Latin 1 so
        // its front has a known value.
        ASSERT_TRUE(dir.isValid());
        WLAppController::registerResources();
        setRecent({UTF8, WindowsLatin1});
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    void put(const QString &name, const QByteArray &bytes)
    {
        // WriteOnly truncates, so a test can reuse one file name across cases; a failed open ends
        // only this helper, as gtest fatal assertions return from the enclosing function.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void setRecent(const QList<StringEncoding> &list)
    {
        // Encodings are stored as qulonglong variants under the recent-encodings key, the same
        // shape recentFront reads back.
        QVariantList values;
        for (StringEncoding e : list)
            values << QVariant::fromValue<qulonglong>(e);
        platform::UserDefaults::standardUserDefaults().setObjectForKey(values, WLPrefKey::RecentlyUsedCharacterEncodings);
    }
    StringEncoding recentFront() const
    {
        // An empty list gives a default QVariant at index 0, which converts to 0.
        return platform::UserDefaults::standardUserDefaults()
            .objectForKey(WLPrefKey::RecentlyUsedCharacterEncodings)
            .toList()
            .value(0)
            .toULongLong();
    }
    // Runs a preview of the file, looking at it before answering.
    bool run(WLTextImportPreview &preview, const QString &name, StringEncoding *encoding, int response,
             Seen *seen = nullptr, std::function<void()> act = {})
    {
        // The answer is scripted before previewFileURL runs because that call blocks in the modal
        // panel; inside the callback the action runs first, so the snapshot reflects any encoding
        // switches it made.
        modals.answerPanel(response, [&](QDialog *) {
            if (act)
                act();
            if (seen)
                *seen = look(preview);
        });
        // previewFileURL writes the accepted encoding back through the pointer and returns whether
        // the run was accepted.
        return preview.previewFileURL(url(name), encoding);
    }

    // Declared first, the temporary defaults are built before the folder and the modals and
    // destroyed after them.
    platform::TemporaryStandardUserDefaults defaults;
    QTemporaryDir dir;
    lovotest::ScriptedModals modals;
};

} // namespace

TEST_F(TextImportPreviewTest, AMissingWindowRaises)
{
    // With the window builder removed, construction raises with the nib message; registering again
    // makes the next preview build its read-only view.
    platform::ui::WindowResources::removeBuilder(WLTextImportPreview::ResourceName);
    EXPECT_EQ(lovotest::reasonOf([] { WLTextImportPreview preview; }), "textImportPreview.nib Not loaded");
    WLTextImportPreview::registerResources();
    WLTextImportPreview preview;
    EXPECT_NE(preview.view(), nullptr);
    EXPECT_TRUE(preview.view()->isReadOnly());
}

TEST_F(TextImportPreviewTest, NothingIsShownForNoEncodingOrAFileThatIsNotLocal)
{
    put(QStringLiteral("a.txt"), "a");
    WLTextImportPreview preview;
    const struct {
        const char *name;
        QUrl url;
        StringEncoding proposal;
    } cases[] = {
        {"proposal 0", url(QStringLiteral("a.txt")), 0},
        {"a web address", QUrl(QStringLiteral("https://example.org/a.txt")), UTF8},
        {"no address", QUrl(), UTF8},
    };
    // Each refused case must return false, leave the proposal unchanged and, as the last check
    // shows, never open the window.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StringEncoding encoding = c.proposal;
        EXPECT_FALSE(preview.previewFileURL(c.url, &encoding));
        EXPECT_EQ(encoding, c.proposal);
    }
    EXPECT_TRUE(modals.shown().empty()) << "no window";
}

TEST_F(TextImportPreviewTest, FixturesShowInTheirEncodingAndOkSavesIt)
{
    const struct {
        const char *fixture;
        StringEncoding encoding;
        QString starts;
    } cases[] = {
        {"text/shift-jis.txt", ShiftJIS, QStringLiteral("日本語のメモです。")},
        {"text/windows-1252.txt", WindowsLatin1, QStringLiteral("Café “quoted” – 10 €")},
        {"text/utf-16.txt", UTF16, QStringLiteral("Unicode 🙂 notes")}, // the byte order mark is not text
    };
    // One preview object serves all cases, so each case also checks that the view is emptied and
    // the visible rect cleared after its run.
    WLTextImportPreview preview;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        put(QStringLiteral("f.txt"), lovotest::readFixture(QString::fromLatin1(c.fixture)));
        StringEncoding encoding = c.encoding;
        Seen seen;
        EXPECT_TRUE(run(preview, QStringLiteral("f.txt"), &encoding, ModalResponseStop, &seen));
        EXPECT_EQ(encoding, c.encoding);
        EXPECT_TRUE(seen.text.startsWith(c.starts)) << seen.text.toStdString();
        EXPECT_EQ(seen.message, nameOf(c.encoding));
        EXPECT_EQ(seen.popUpTitle, nameOf(c.encoding));
        EXPECT_EQ(seen.title, QStringLiteral("f.txt"));
        EXPECT_FALSE(seen.hasAutoItem);
        // Answering Stop, the OK response, moves the accepted encoding to the front of the recent
        // list.
        EXPECT_EQ(recentFront(), c.encoding);
        EXPECT_TRUE(preview.view()->toPlainText().isEmpty()) << "emptied between previews";
        EXPECT_TRUE(preview.visibleRect().isNull());
    }
    // The view uses the text font setting.
    EXPECT_EQ(preview.view()->font().family(), WLPrefDefaults::fontValue(QString(WLPrefKey::TextFont)).toQFont().family());
}

TEST_F(TextImportPreviewTest, LongTextsShowTheirFirstUnitsWithoutSplittingACharacter)
{
    const QString emoji = QStringLiteral("🙂");
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"empty", QString(), QString()},
        {"10000 units whole", QString(10000, u'a'), QString(10000, u'a')},
        {"10001 units: the first 9999", QString(10000, u'a') + u'b', QString(9999, u'a')},
        {"a pair at units 9999 and 10000 is left out whole", QString(9998, u'a') + emoji + u'b', QString(9998, u'a')},
        {"a pair ending at unit 9999 is kept", QString(9997, u'a') + emoji + u'b' + u'c',
         QString(9997, u'a') + emoji},
        {"a megabyte on one line", QString(1 << 20, u'x'), QString(9999, u'x')},
        {"NULs are text", QString(20000, QChar(0)), QString(9999, QChar(0))},
    };
    // Texts over 10000 UTF-16 units are cut to 9999 units, and a surrogate pair that the cut would
    // split is dropped whole. For example, 9998 'a', then the emoji at units 9999 and 10000, then
    // 'b', is 10001 units: keeping 9999 would split the pair, so only the 9998 'a' show. 9997 'a'
    // plus the emoji ends at unit 9999, so it is kept.
    WLTextImportPreview preview;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(QStringLiteral("long.txt"), c.text.toUtf8());
        StringEncoding encoding = UTF8;
        Seen seen;
        EXPECT_TRUE(run(preview, QStringLiteral("long.txt"), &encoding, ModalResponseStop, &seen));
        // The size is checked on its own so that a failure reports the two lengths rather than two
        // huge strings.
        EXPECT_EQ(seen.text.size(), c.shown.size());
        EXPECT_TRUE(seen.text == c.shown);
        EXPECT_EQ(seen.message, nameOf(UTF8));
    }
}

TEST_F(TextImportPreviewTest, WhatCannotBeReadShowsItsErrorAtOnce)
{
    put(QStringLiteral("binary.txt"), QByteArray("\xff\xfe\x00\xc3\x28\x80", 6) + QByteArray(3, '\xff'));
    put(QStringLiteral("truncated.txt"), QByteArray("ok \xe6\x97", 5));
    // mkfifo returns 0 on success; the named pipe and the folder exercise the rejection of
    // anything that is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const struct {
        const char *name;
        StringEncoding encoding;
        const char *mentions;
    } cases[] = {
        {"binary.txt", UTF8, "Unicode (UTF-8)"},
        {"truncated.txt", UTF8, "Unicode (UTF-8)"}, // a character cut at the end
        {"fifo", UTF8, "not a regular file"},       // never read: that would wait for a writer
        {"folder", UTF8, "not a regular file"},
        {"missing.txt", UTF8, "no such file"},
    };
    WLTextImportPreview preview;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StringEncoding encoding = c.encoding;
        Seen seen;
        // The run still returns true, because Stop was answered, yet the view is empty and the
        // message names both the file and the cause.
        EXPECT_TRUE(run(preview, QString::fromLatin1(c.name), &encoding, ModalResponseStop, &seen));
        EXPECT_TRUE(seen.text.isEmpty());
        EXPECT_TRUE(seen.message.contains(QString::fromLatin1(c.mentions))) << seen.message.toStdString();
        EXPECT_TRUE(seen.message.contains(QString::fromLatin1(c.name))) << seen.message.toStdString();
    }
    // Bytes every single-byte table decodes show, NULs and all.
    StringEncoding roman = platform::MacOSRomanStringEncoding;
    Seen seen;
    EXPECT_TRUE(run(preview, QStringLiteral("binary.txt"), &roman, ModalResponseStop, &seen));
    // The 6 plus 3 bytes of binary.txt give 9 characters, one per byte.
    EXPECT_EQ(seen.text.size(), 9);
}

TEST_F(TextImportPreviewTest, SwitchingKeepsTheScrollOfLongTextsAndOkTakesTheLastChoice)
{
    // Lines with an accent: UTF-8 and Latin 1 decode them (differently), ASCII does not.
    QByteArray bytes;
    // The loop stops once at least 30000 bytes are written, many more lines than a 300-pixel-high
    // window shows, so the scroll bar has range to keep.
    for (int line = 0; bytes.size() < 30000; ++line)
        bytes += QStringLiteral("line %1 café\n").arg(line).toUtf8();
    put(QStringLiteral("long.txt"), bytes);
    put(QStringLiteral("short.txt"), QStringLiteral("café\n").repeated(300).toUtf8());

    WLTextImportPreview preview;
    preview.window()->resize(500, 300);
    std::vector<Seen> steps;
    // Each choice scripts the menu answer, pops up the button to switch the encoding, and
    // snapshots the dialog after the switch.
    auto choose = [&](StringEncoding encoding) {
        modals.answerMenu(nameOf(encoding));
        ASSERT_TRUE(preview.popupButton()->popUp());
        steps.push_back(look(preview));
    };
    StringEncoding encoding = UTF8;
    // The window is shown so the scroll bar gets its range; then it is scrolled halfway and the
    // encodings go Latin 1, ASCII (fails), UTF-8, ASCII.
    EXPECT_TRUE(run(preview, QStringLiteral("long.txt"), &encoding, ModalResponseStop, nullptr, [&] {
        preview.window()->show();
        QScrollBar *bar = preview.view()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 20);
        bar->setValue(bar->maximum() / 2);
        choose(Latin1);
        choose(ASCII);
        choose(UTF8);
        choose(ASCII);
    }));
    ASSERT_EQ(steps.size(), 4u);
    // halfway is the position after the first switch; the UTF-8 step must come back to it even
    // though the ASCII step between them showed nothing.
    const int halfway = steps[0].scroll;
    EXPECT_GT(halfway, 10);
    EXPECT_TRUE(steps[0].text.contains(QStringLiteral("cafÃ©"))) << "Latin 1 reading of UTF-8";
    EXPECT_EQ(steps[0].message, nameOf(Latin1));
    EXPECT_TRUE(steps[1].text.isEmpty());
    EXPECT_TRUE(steps[1].message.contains(nameOf(ASCII)));
    EXPECT_EQ(steps[2].scroll, halfway) << "back at the place kept before the failure";
    EXPECT_TRUE(steps[2].text.contains(QStringLiteral("café")));
    EXPECT_EQ(encoding, ASCII) << "OK takes the last choice, even one that failed";
    EXPECT_EQ(recentFront(), ASCII);
    // The session group is newest first and holds each encoding once: proposal UTF-8, then Latin
    // 1, ASCII, UTF-8, ASCII, gives ASCII, UTF-8, Latin 1.
    EXPECT_EQ(preview.encodingAssistant().temporallySelectedEncodings(), (QList<StringEncoding>{ASCII, UTF8, Latin1}))
        << "the session group: the proposal and every choice";

    // A short text is not scrolled back.
    steps.clear();
    encoding = UTF8;
    // Cancel makes run return false, which == false turns into the expectation.
    EXPECT_TRUE(run(preview, QStringLiteral("short.txt"), &encoding, ModalResponseCancel, nullptr, [&] {
        QScrollBar *bar = preview.view()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 20);
        bar->setValue(bar->maximum() / 2);
        choose(Latin1);
    }) == false);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].scroll, 0);
}

TEST_F(TextImportPreviewTest, CancelLeavesTheProposalAndTheRecentList)
{
    put(QStringLiteral("a.txt"), "plain");
    WLTextImportPreview preview;
    // Only Stop accepts: Cancel, Abort and even the OK code leave the proposal and the recent
    // front at UTF-8, despite the Latin 1 choice.
    for (int response : {ModalResponseCancel, platform::ui::ModalResponseAbort, platform::ui::ModalResponseOK}) {
        SCOPED_TRACE(response);
        StringEncoding encoding = UTF8;
        EXPECT_FALSE(run(preview, QStringLiteral("a.txt"), &encoding, response, nullptr, [&] {
            modals.answerMenu(nameOf(Latin1));
            preview.popupButton()->popUp();
        }));
        EXPECT_EQ(encoding, UTF8);
        EXPECT_EQ(recentFront(), UTF8);
    }
    // The buttons end the run as OK and Cancel do.
    auto *dialog = preview.window();
    // ok() ends the dialog with Stop, the accepting response; cancel() ends it with another
    // result.
    preview.ok();
    EXPECT_EQ(dialog->result(), ModalResponseStop);
    preview.cancel();
    EXPECT_NE(dialog->result(), ModalResponseStop);
}

TEST_F(TextImportPreviewTest, ReturnAfterAChoiceFromThePopUpPressesOk)
{
    put(QStringLiteral("a.txt"), "Caf\xe9\n");
    WLTextImportPreview preview;
    StringEncoding encoding = WindowsLatin1;
    int resultAfterReturn = -1;
    std::size_t menusShown = 0;
    EXPECT_TRUE(run(preview, QStringLiteral("a.txt"), &encoding, ModalResponseStop, nullptr, [&] {
        QDialog *dialog = preview.window();
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // A click on the pop-up chooses from its menu and leaves the focus on it.
        modals.answerMenu(nameOf(Latin1));
        QTest::mouseClick(preview.popupButton(), Qt::LeftButton);
        ASSERT_EQ(dialog->focusWidget(), preview.popupButton());
        // The result is cleared so that the value read after Return comes from the key alone.
        dialog->setResult(0);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        resultAfterReturn = dialog->result();
        // Only menu presentations are counted; exactly one means Return went to the default button
        // instead of opening the pop-up again.
        for (const auto &shown : modals.shown())
            menusShown += shown.kind == platform::ui::ScriptedModalPresenter::Kind::Menu;
    }));
    EXPECT_EQ(menusShown, 1u) << "Return opened the pop-up again";
    EXPECT_EQ(resultAfterReturn, ModalResponseStop) << "Return pressed OK";
    EXPECT_EQ(encoding, Latin1);
}
