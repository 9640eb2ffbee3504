/*
 * Tests the crash and exception reporting: how reports are formatted and where they go, what
 * happens when the write fails or the path is odd, the filter that picks which exceptions get
 * reported, and exceptions met while the program runs or ends. The fixture sets every static input
 * of QNExceptionReporter in SetUp and undoes it in TearDown: home folder, model file, OS text,
 * time zone, bundle info and a manual clock. So each report's text and file name are fixed.
 * RecordingAlerts takes the place of the current modal presenter, so alerts are recorded instead
 * of shown. reporter() reads the clock, so it relies on SetUp having set it first.
 */
#include "app/QNExceptionReporter.h"
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "model/QNExceptionController.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/ExceptionHandling.h"
#include "platform/core/Log.h"
#include "platform/ui/Event.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimeZone>

#include "tests/support/DeathTestFolder.h"
#include "tests/support/FifoWatchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/stat.h>

using platform::ExceptionHandler;
using platform::ExceptionInfo;

namespace {

// Dates given to the clock and the reporter are counted in seconds from ReferenceDate, not from
// the Unix epoch, so every conversion subtracts or adds it.
constexpr double ReferenceDate = 978307200.0;
// A fixed +02:00 offset with no daylight rules, so every expected "+0200" and the local midnight
// that starts a new day file stay the same whatever zone the host uses.
const QTimeZone Zone(2 * 3600);

// Turns a wall-clock time in Zone into epoch seconds, then into the clock's ReferenceDate-based
// count. For example 2024-05-04 00:00:01 +0200 is 22:00:01 UTC on May 3, so only a local-time day
// gives the May 4 file.
double localDate(int y, int m, int d, int h, int mi, int s)
{
    return double(QDateTime(QDate(y, m, d), QTime(h, mi, s), Zone).toSecsSinceEpoch()) - ReferenceDate;
}

// The stack is stored under StackTraceKey only when it is not null. Passing QString() therefore
// leaves userInfo with no stack at all, which is what makes the report print "(null)" for it. The
// default "0  frame" matches the stack line in expectedReport.
ExceptionInfo exceptionInfo(const QString &name, const QString &reason, const QString &stack = QStringLiteral("0  frame"))
{
    ExceptionInfo info{name, reason, {}};
    if (!stack.isNull())
        info.userInfo.insert(platform::StackTraceKey, stack);
    return info;
}


// Records alerts; `during` runs inside the first one, as the alert's modal loop would deliver events.
class RecordingAlerts : public platform::ui::ModalPresenter {
public:
    // Installs itself as the current presenter for as long as it lives and removes itself on
    // destruction. As a fixture member, that covers exactly one test.
    RecordingAlerts() { ModalPresenter::setCurrent(this); }
    ~RecordingAlerts() override { ModalPresenter::setCurrent(nullptr); }
    std::vector<platform::ui::Alert> alerts;
    std::function<void()> during;
    // Returns the first button as if the user dismissed the alert. std::exchange empties `during`
    // before it runs, so an alert raised from inside it is recorded without running the work
    // again.
    int runAlert(const platform::ui::Alert &alert) override
    {
        alerts.push_back(alert);
        if (auto work = std::exchange(during, nullptr))
            work();
        return platform::ui::AlertFirstButtonReturn;
    }
    // The reporter is expected to present only through runAlert. The sheet and dialog routes fail
    // the test if they are ever reached.
    void beginAlertSheet(const platform::ui::Alert &, QWidget *, platform::ui::SheetCompletion) override { ADD_FAILURE(); }
    int runModal(QDialog *) override
    {
        ADD_FAILURE();
        return 0;
    }
    void beginSheet(QDialog *, QWidget *, platform::ui::SheetCompletion) override { ADD_FAILURE(); }
    QAction *popUpMenu(QMenu *, const QPoint &) override { return nullptr; }
};

class ExceptionReportTest : public ::testing::Test {
protected:
    // The model file holds "ThinkBox 7\n" and the bundle info gives the "Lovo" prefix of the
    // report file name and the "1.0(7)" product line. The clock starts at 2024-05-03 14:02:11
    // local time, which every expected report and day file assumes. The reported-exceptions record
    // is cleared so an exception seen in an earlier test is not taken as a repeat.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        shared = lovotest::sharedTestFolder(dir);
        home = shared + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Desktop")));
        QNExceptionReporter::setHomeFolder(home);
        writeModel("ThinkBox 7\n");
        QNExceptionReporter::setModelFile(shared + QStringLiteral("/product_name"));
        QNExceptionReporter::setOperatingSystemText(QStringLiteral("TestOS 1 (linux 6.1.0)"));
        QNExceptionReporter::setTimeZone(Zone);
        QNExceptionReporter::resetReportedExceptions();
        platform::Bundle::overrideInfoDictionary({{"CFBundleExecutable", "Lovo"},
                                                  {"CFBundleShortVersionString", "1.0"},
                                                  {"CFBundleVersion", "7"}});
        clock.setNow(localDate(2024, 5, 3, 14, 2, 11));
        platform::Clock::setCurrent(&clock);
    }
    // Every static setting goes back to its default. The handler's delegate, mask, undelegated
    // reporter and uncaught-exception hook are cleared too, since RunningProgramTest and the death
    // tests set them.
    void TearDown() override
    {
        platform::Clock::setCurrent(nullptr);
        platform::Bundle::overrideInfoDictionary({});
        QNExceptionReporter::setHomeFolder({});
        QNExceptionReporter::setModelFile({});
        QNExceptionReporter::setOperatingSystemText({});
        QNExceptionReporter::setTimeZone({});
        QNExceptionReporter::setWriteFaults(nullptr);
        QNExceptionReporter::resetReportedExceptions();
        auto &handler = ExceptionHandler::defaultExceptionHandler();
        handler.setDelegate(nullptr);
        handler.setExceptionHandlingMask(0);
        handler.setUndelegatedReporter(nullptr);
        platform::uncaughtExceptionHandler() = nullptr;
    }
    // Truncates, so a shorter model written after a longer one in the model-name loop leaves no
    // stale tail.
    void writeModel(const QByteArray &bytes)
    {
        QFile file(shared + QStringLiteral("/product_name"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Months and days are not zero-padded. dayFile(2024, 5, 3) is
    // home/Desktop/Lovo_report_2024_5_3.text, and the suffix "_2" gives
    // Lovo_report_2024_5_3_2.text.
    QString dayFile(int y, int m, int d, const QString &suffix = {}) const
    {
        return QStringLiteral("%1/Desktop/Lovo_report_%2_%3_%4%5.text").arg(home).arg(y).arg(m).arg(d).arg(suffix);
    }
    // A missing or unreadable file reads as "<unreadable>" rather than as empty bytes, so it can
    // never equal an expected empty or partial content.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Dates the report with the manual clock's time and uses the top-level mask. The reporter is
    // returned by value and used once.
    QNExceptionReporter reporter(const ExceptionInfo &exception) const
    {
        QNExceptionReporter r;
        r.setDate(clock.now());
        r.setException(exception);
        r.setMask(platform::HandleTopLevelExceptionMask);
        return r;
    }
    // The report of 2024-05-03 14:02:11 +0200 as it must read, before what follows it.
    static QByteArray expectedReport(const QString &at, const QString &name, const QString &reason)
    {
        return ("-\nAt:\n" + at + "\n\nOS:\nTestOS 1 (linux 6.1.0)\n\nModel:\nThinkBox 7\n\nProduct:\n1.0(7)\n\n"
                "Exception name:\n" + name + "\n\nReason:\n" + reason + "\n\nStack:\n0  frame\n\n\n")
            .toUtf8();
    }

    QTemporaryDir dir;
    QString shared; // the folder of everything the test writes
    QString home;
    // Its time moves only on setNow, so report timestamps and day files are exact. It is made
    // current in SetUp and cleared in TearDown.
    platform::ManualClock clock;
    RecordingAlerts presenter;
};

} // namespace

// ---- The report file ---------------------------------------------------------------

TEST_F(ExceptionReportTest, ReportsOfADayGoNewestFirstIntoTheDaysFile)
{
    // The first report of a day starts the file, and the end marker is written once after it.
    auto first = reporter(exceptionInfo("QNException", "first"));
    first.reportAndAlert();
    const QByteArray end = "- End of Report -\n\n";
    const QByteArray firstReport = expectedReport("2024-05-03 14:02:11 +0200", "QNException", "first");
    EXPECT_EQ(read(dayFile(2024, 5, 3)), firstReport + end);

    // 23:59:59 is still May 3 locally. The new report goes in front of the older one, and the
    // single end marker stays last.
    clock.setNow(localDate(2024, 5, 3, 23, 59, 59));
    reporter(exceptionInfo("std::bad_alloc", "second")).reportAndAlert();
    const QByteArray secondReport = expectedReport("2024-05-03 23:59:59 +0200", "std::bad_alloc", "second");
    EXPECT_EQ(read(dayFile(2024, 5, 3)), secondReport + firstReport + end);

    // After midnight (local time, not UTC) a new day's file.
    clock.setNow(localDate(2024, 5, 4, 0, 0, 1));
    reporter(exceptionInfo("QNException", "third")).reportAndAlert();
    EXPECT_EQ(read(dayFile(2024, 5, 4)), expectedReport("2024-05-04 00:00:01 +0200", "QNException", "third") + end);
    EXPECT_EQ(read(dayFile(2024, 5, 3)), secondReport + firstReport + end);
    // One alert for each of the three reports, whichever file it went to.
    EXPECT_EQ(presenter.alerts.size(), 3u);
}

TEST_F(ExceptionReportTest, MissingValuesPrintAsNull)
{
    // With only the executable name known, both version keys print as "(null)", which gives
    // "(null)((null))".
    platform::Bundle::overrideInfoDictionary({{"CFBundleExecutable", "Lovo"}});
    // formatReport returns the report text followed by the given bytes, here "rest". The null
    // reason and the missing stack each print "(null)".
    const QByteArray text = reporter({}).formatReport(exceptionInfo("X", QString(), QString()), "rest");
    EXPECT_TRUE(text.contains("Product:\n(null)((null))\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Reason:\n(null)\n\nStack:\n(null)\n\n\nrest")) << text.toStdString();
}

TEST_F(ExceptionReportTest, TheModelIsPrintableAsciiOrUnknown)
{
    // The trimmed content is the model name. Empty or whitespace-only content, bytes outside
    // printable ASCII and an embedded NUL all give "Unknown". 300 A's are cut to 128.
    const std::pair<QByteArray, QString> cases[] = {
        {"ThinkBox 7\n", "ThinkBox 7"},
        {"  Box 9 \n", "Box 9"},
        {"", "Unknown"},
        {" \n", "Unknown"},
        {"Caf\xc3\xa9 Box\n", "Unknown"},
        {QByteArray("Box\0x", 5), "Unknown"},
        {QByteArray(300, 'A'), QString(128, QLatin1Char('A'))},
    };
    for (const auto &[bytes, model] : cases) {
        SCOPED_TRACE(bytes.left(20).toStdString());
        writeModel(bytes);
        EXPECT_EQ(QNExceptionReporter::machineName(), model);
    }
    // A model file that does not exist also gives "Unknown".
    QNExceptionReporter::setModelFile(shared + QStringLiteral("/missing"));
    EXPECT_EQ(QNExceptionReporter::machineName(), QStringLiteral("Unknown"));
}

TEST_F(ExceptionReportTest, TheAlertNamesTheExceptionAndTheFile)
{
    reporter(exceptionInfo("QNException", "broken")).reportAndAlert();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    // The alert is critical and lists no buttons. Its informative text puts the exception name
    // straight after "Situation:", then the reason on its own line, then the file path with a
    // closing period.
    const platform::ui::Alert &alert = presenter.alerts[0];
    EXPECT_EQ(alert.style, platform::ui::Alert::Style::Critical);
    EXPECT_TRUE(alert.buttons.isEmpty());
    EXPECT_EQ(alert.messageText, QStringLiteral("An unexpected situation has occurred."));
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("Situation:QNException\nbroken\n\nThe report was saved in this file:\n%1.\n\n"
                             "Please send the report to the developer so that the problem can be fixed.")
                  .arg(dayFile(2024, 5, 3)));
}

TEST_F(ExceptionReportTest, WithoutADesktopTheReportLandsInHome)
{
    // With the Desktop folder gone, the report is written straight into home under the same day
    // name, and no Desktop is created for it.
    ASSERT_TRUE(QDir(home + QStringLiteral("/Desktop")).removeRecursively());
    reporter(exceptionInfo("QNException", "homeless")).reportAndAlert();
    EXPECT_TRUE(read(home + QStringLiteral("/Lovo_report_2024_5_3.text")).contains("homeless"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Desktop"))) << "the Desktop is never made";
}

// A failed write leaves the day's file as it was, and the alert says the report was not saved and why.
TEST_F(ExceptionReportTest, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    // Content already in the day file, which must come back byte for byte after each failed write.
    const QByteArray earlier = expectedReport("2024-05-03 09:00:00 +0200", "QNException", "earlier")
                             + "- End of Report -\n\n";
    struct Case {
        const char *label;
        platform::AtomicWriteFaults faults;
        const char *why;
    };
    Case cases[] = {
        {"disk full mid-write", {}, "No space left on device"},
        {"flush fails", {}, "Input/output error"},
        {"rename fails", {}, "Input/output error"},
    };
    // Each case injects exactly one failure: a write that stops after 10 bytes, a failing sync, or
    // a rename failing with EIO. The expected reason texts are the system's messages for those
    // errors and are matched ignoring case.
    cases[0].faults.failAfterBytes = 10;
    cases[1].faults.failSync = true;
    cases[2].faults.renameErrno = EIO;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        put(dayFile(2024, 5, 3), earlier);
        // Each round clears the recorded alerts and the reported-exceptions record, so the same
        // "lost" exception is not treated as a repeat and is alerted again.
        presenter.alerts.clear();
        QNExceptionReporter::setWriteFaults(&c.faults);
        QNExceptionReporter::resetReportedExceptions();
        // When the file cannot be saved, the test expects the full report text on stderr instead.
        testing::internal::CaptureStderr();
        reporter(exceptionInfo("QNException", "lost")).reportAndAlert();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        // Faults are cleared right after the report, before any assertion can return early, so the
        // read that follows and the next case see a normal file system.
        QNExceptionReporter::setWriteFaults(nullptr);
        EXPECT_EQ(read(dayFile(2024, 5, 3)), earlier);
        ASSERT_EQ(presenter.alerts.size(), 1u);
        const QString text = presenter.alerts[0].informativeText;
        EXPECT_TRUE(text.contains(QStringLiteral("The report could not be saved in this file:\n%1.\n").arg(dayFile(2024, 5, 3))))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("was saved"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.why), Qt::CaseInsensitive)) << text.toStdString();
        // The report is not lost: it went to stderr.
        EXPECT_NE(stderrText.find("Reason:\nlost\n"), std::string::npos) << stderrText;
    }
}

// The old content is not valid UTF-8. It must come back unchanged after the new report, so the
// file has to be handled as bytes and not decoded as text.
TEST_F(ExceptionReportTest, AFileThatIsNotTextKeepsEveryByte)
{
    // Not UTF-8: the earlier reports follow the new one unchanged.
    const QByteArray earlier = "-\nAt:\n\xff\xfe broken \xc3(\n\n- End of Report -\n\n";
    put(dayFile(2024, 5, 3), earlier);
    reporter(exceptionInfo("QNException", "after")).reportAndAlert();
    EXPECT_EQ(read(dayFile(2024, 5, 3)), expectedReport("2024-05-03 14:02:11 +0200", "QNException", "after") + earlier);
}

// What is at the day's path and is no regular file of the user's stays as it is, whatever
// it leads to; the report goes to the next name beside it, and the alert names that one.
TEST_F(ExceptionReportTest, APathThatCannotBeWrittenIsLeftAlone)
{
    // A file of the user's that links point to. Its bytes must never change, whichever case runs.
    const QString victim = shared + QStringLiteral("/victim.txt");
    struct Case {
        const char *label;
        std::function<void(const QString &path)> make;
    };
    // Each case leaves something at the day's path that is not a regular file: a folder, a link to
    // itself, a link to the user's file, and a dangling link. In each case the report is expected
    // in the "_2" file.
    const Case cases[] = {
        {"a folder", [](const QString &path) { QDir().mkpath(path + QStringLiteral("/inside")); }},
        {"a looping link", [](const QString &path) { QFile::link(path, path); }},
        {"a link to a file of the user's", [&](const QString &path) { QFile::link(victim, path); }},
        {"a link to nothing", [&](const QString &path) { QFile::link(shared + QStringLiteral("/missing"), path); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        put(victim, "the user's own bytes");
        const QString path = dayFile(2024, 5, 3);
        c.make(path);
        presenter.alerts.clear();
        QNExceptionReporter::resetReportedExceptions();
        reporter(exceptionInfo("QNException", "beside")).reportAndAlert();
        ASSERT_EQ(presenter.alerts.size(), 1u);
        EXPECT_TRUE(presenter.alerts[0].informativeText.contains(
            QStringLiteral("The report was saved in this file:\n%1.").arg(dayFile(2024, 5, 3, "_2"))))
            << presenter.alerts[0].informativeText.toStdString();
        EXPECT_TRUE(read(dayFile(2024, 5, 3, "_2")).contains("Reason:\nbeside\n"));
        EXPECT_EQ(read(victim), "the user's own bytes");
        // The thing at the path must still be what the case made. A link is removed with
        // QFile::remove so that its target survives, while the folder is removed recursively. The
        // "_2" file goes too, so the next case starts clean.
        EXPECT_TRUE(QFileInfo(path).isDir() || QFileInfo(path).isSymLink());
        QFileInfo(path).isSymLink() ? (void)QFile::remove(path) : (void)QDir(path).removeRecursively();
        QFile::remove(dayFile(2024, 5, 3, "_2"));
    }
    // Once the next name is taken too, the one after it.
    ASSERT_TRUE(QFile::link(victim, dayFile(2024, 5, 3)));
    ASSERT_TRUE(QFile::link(victim, dayFile(2024, 5, 3, "_2")));
    reporter(exceptionInfo("QNException", "further")).reportAndAlert();
    EXPECT_TRUE(read(dayFile(2024, 5, 3, "_3")).contains("Reason:\nfurther\n"));
    EXPECT_EQ(read(victim), "the user's own bytes");
}

TEST_F(ExceptionReportTest, ADeviceAtTheReportPathIsNeverReadAsAFile)
{
    // The link must survive as it was, still pointing at /dev/zero, and the report goes to the
    // "_2" file.
    const QString path = dayFile(2024, 5, 3);
    // A link to a device: read whole, it would never end.
    ASSERT_TRUE(QFile::link("/dev/zero", path));
    reporter(exceptionInfo("QNException", "device")).reportAndAlert();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].informativeText.contains(dayFile(2024, 5, 3, "_2")))
        << presenter.alerts[0].informativeText.toStdString();
    EXPECT_TRUE(read(dayFile(2024, 5, 3, "_2")).contains("Reason:\ndevice\n"));
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), QStringLiteral("/dev/zero"));
}

TEST_F(ExceptionReportTest, APipeAtTheReportPathIsNeverWaitedOn)
{
    const QString path = dayFile(2024, 5, 3);
    // Opening a pipe for reading waits for a writer for ever.
    lovotest::FifoWatchdog pipe(path);
    ASSERT_TRUE(pipe.made());
    presenter.alerts.clear();
    QNExceptionReporter::resetReportedExceptions();
    reporter(exceptionInfo("QNException", "pipe")).reportAndAlert();
    EXPECT_FALSE(pipe.fired()) << "the report waited on a pipe";
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].informativeText.contains(dayFile(2024, 5, 3, "_2")))
        << presenter.alerts[0].informativeText.toStdString();
    EXPECT_TRUE(read(dayFile(2024, 5, 3, "_2")).contains("Reason:\npipe\n"));
    // lstat does not follow links, so this checks the path itself is still a FIFO.
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

TEST_F(ExceptionReportTest, AHugeReasonAndAFullDayAreCut)
{
    // A reason of 1 << 20 characters. The file keeps MaxReasonInFile of them followed by " [cut]",
    // and stays under 80 KiB. The alert keeps MaxReasonInAlert of them and stays under 1300
    // characters.
    const QString reason = QString(1 << 20, QLatin1Char('r'));
    reporter(exceptionInfo("QNException", reason)).reportAndAlert();
    const QByteArray file = read(dayFile(2024, 5, 3));
    EXPECT_LT(file.size(), 80 * 1024);
    EXPECT_TRUE(file.contains(QByteArray(QNExceptionReporter::MaxReasonInFile, 'r') + " [cut]\n\nStack:"))
        << file.left(300).toStdString();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].informativeText.contains(
        QString(QNExceptionReporter::MaxReasonInAlert, QLatin1Char('r')) + QStringLiteral(" [cut]\n")));
    EXPECT_LT(presenter.alerts[0].informativeText.size(), 1300);

    // A day's file that grew past its limit is left alone; the day goes on in the next.
    const QByteArray full(QNExceptionReporter::MaxDayFileBytes + 1, 'x');
    put(dayFile(2024, 5, 3), full);
    reporter(exceptionInfo("QNException", "overflowing")).reportAndAlert();
    EXPECT_EQ(read(dayFile(2024, 5, 3)).size(), full.size());
    EXPECT_TRUE(read(dayFile(2024, 5, 3, "_2")).contains("overflowing"));
}

// ---- The filter --------------------------------------------------------------------

namespace {
// Two first-responder kinds, so the filter can be tested with a text view and with a plain widget
// as first responder.
struct TextResponder : QTextEdit, platform::ui::Responder {
    bool acceptsFirstResponder() const override { return true; }
};
struct PlainResponder : QWidget, platform::ui::Responder {
    bool acceptsFirstResponder() const override { return true; }
};
} // namespace

TEST_F(ExceptionReportTest, TheFilterLetsThroughWhatIsReported)
{
    // Loops over 3 names × 4 masks × 4 clicks × 2 responders, which is 96 cases. A case is
    // expected to pass unless the name is NSAccessibilityException, or a right or control-left
    // click lands while the text view is first responder, or the mask is 0x200 and the name is not
    // QNException. For example, "NSInvalidArgumentException mask 512 click 0 plain" is refused
    // only because of the mask.
    WLAppController controller;
    auto &handler = ExceptionHandler::defaultExceptionHandler();
    QWidget window;
    auto *text = new TextResponder;
    auto *plain = new PlainResponder;
    text->setParent(&window);
    plain->setParent(&window);
    platform::ui::Window *platformWindow = platform::ui::Window::attach(&window);
    enum class Click { None, Left, ControlLeft, Right };
    const QString names[] = {"QNException", "NSAccessibilityException", "NSInvalidArgumentException"};
    const unsigned masks[] = {0x2, 0x8, 0x80, 0x200};
    int reportsExpected = 0;
    for (const QString &name : names)
        for (unsigned mask : masks)
            for (Click click : {Click::None, Click::Left, Click::ControlLeft, Click::Right})
                for (bool textFirst : {false, true}) {
                    const std::string label = name.toStdString() + " mask " + std::to_string(mask) + " click "
                                            + std::to_string(int(click)) + (textFirst ? " text" : " plain");
                    SCOPED_TRACE(label);
                    platformWindow->makeFirstResponder(textFirst ? static_cast<platform::ui::Responder *>(text)
                                                                 : static_cast<platform::ui::Responder *>(plain));
                    // With no click there is no current event. Otherwise a mouse-down at (5, 5) in
                    // the window is the current event while the filter runs, and control-left
                    // carries the Control modifier.
                    std::optional<platform::ui::CurrentEventScope> scope;
                    if (click != Click::None) {
                        platform::ui::Event event = platform::ui::Event::mouseEvent(
                            click == Click::Right ? platform::EventType::RightMouseDown : platform::EventType::LeftMouseDown,
                            {5, 5}, click == Click::ControlLeft ? platform::Modifier::Control : 0);
                        event.setWindowWidget(&window);
                        scope.emplace(event);
                    }
                    const bool contextOnText = textFirst && (click == Click::ControlLeft || click == Click::Right);
                    const bool expected = name != "NSAccessibilityException" && !contextOnText
                                       && !(mask == 0x200 && name != "QNException");
                    // Each case its own exception, so none is a repeat of another.
                    const ExceptionInfo info = exceptionInfo(name, QString::fromStdString(label));
                    EXPECT_EQ(controller.shouldHandleExceptionMask(handler, info, mask), expected);
                    reportsExpected += expected;
                }
    // The test expects one report written for each case the filter let through, and none for the
    // cases it refused.
    EXPECT_EQ(read(dayFile(2024, 5, 3)).count("\nException name:\n"), reportsExpected);
}

// ---- Exceptions of a running program ---------------------------------------------------

namespace {
// A QEvent::User throws before the counter moves, so `handled` counts only the events that were
// delivered normally.
struct ThrowingObject : QObject {
    int handled = 0;
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            QNExceptionController::raiseWithString(QStringLiteral("event failure"));
        ++handled;
        return true;
    }
};

// Delivers through VYRApplication::deliverEvent, which the tests expect to return false when
// delivery threw. The qualified call to QApplication::notify bypasses virtual dispatch, and a
// QApplication must already exist for qApp to be valid.
bool send(QObject *receiver, QEvent::Type type)
{
    QEvent event(type);
    return VYRApplication::deliverEvent(receiver, &event, [&] { return qApp->QApplication::notify(receiver, &event); });
}
} // namespace

class RunningProgramTest : public ExceptionReportTest {
protected:
    // Exception handling is installed and masked before the controller becomes the delegate, and
    // the base setup runs first so the reporter's settings are in place. TearDown destroys the
    // controller before the base TearDown clears the handler.
    void SetUp() override
    {
        ExceptionReportTest::SetUp();
        VYRApplication::installExceptionHandling();
        auto &handler = ExceptionHandler::defaultExceptionHandler();
        handler.setExceptionHandlingMask(WLAppController::ExceptionHandlingMask);
        controller = std::make_unique<WLAppController>();
        handler.setDelegate(controller.get());
    }
    void TearDown() override
    {
        controller.reset();
        ExceptionReportTest::TearDown();
    }
    // Counts reports in the May 3 file. Each report holds "\nException name:\n" exactly once.
    int reportsWritten() const { return int(read(dayFile(2024, 5, 3)).count("\nException name:\n")); }
    std::unique_ptr<WLAppController> controller;
};

TEST_F(RunningProgramTest, AnEventOrADelayedMessageThatThrowsGivesOneReportAndOneAlert)
{
    platform::LogCapture log;
    ThrowingObject receiver;
    // The throwing event gives false with one report and one alert. The next event is still
    // delivered, so `handled` reaches 1.
    EXPECT_FALSE(send(&receiver, QEvent::User));
    EXPECT_EQ(reportsWritten(), 1);
    EXPECT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(send(&receiver, QEvent::Type(QEvent::User + 1))) << "the next event is handled";
    EXPECT_EQ(receiver.handled, 1);

    // Both due messages run, the throwing one included, so runDue gives 2. The one after the throw
    // still runs, and the second alert names the late failure.
    platform::ManualRunLoop loop(&clock);
    int ran = 0;
    platform::perform(platform::MessageTarget::application(), QStringLiteral("explode"), {}, 0,
                      [] { QNExceptionController::raiseWithString(QStringLiteral("late failure")); });
    platform::perform(platform::MessageTarget::application(), QStringLiteral("next"), {}, 0, [&] { ++ran; });
    EXPECT_EQ(loop.runDue(), 2);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(reportsWritten(), 2);
    ASSERT_EQ(presenter.alerts.size(), 2u);
    EXPECT_TRUE(presenter.alerts[1].informativeText.startsWith(QStringLiteral("Situation:QNException\nlate failure\n")));
}

TEST_F(RunningProgramTest, AThrowingRepeatingTimerGivesOneReportAndOneAlert)
{
    platform::LogCapture log;
    platform::ManualRunLoop loop(&clock);
    // A one-second timer, and the clock is advanced by 10.5 seconds. That gives 10 firings, every
    // one of them throwing, yet only one report and one alert result. The last log line counts the
    // 10 times.
    platform::RepeatingTimer timer(platform::MessageTarget::application(), QStringLiteral("tick"), 1.0,
                                   [] { QNExceptionController::raiseWithString(QStringLiteral("every second")); });
    loop.advance(10.5);
    EXPECT_EQ(reportsWritten(), 1);
    EXPECT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(log.messages().last().contains(QStringLiteral("10 times"))) << log.messages().join('\n').toStdString();
}

TEST_F(RunningProgramTest, AnExceptionWhileTheAlertIsUpIsWrittenButNotAlerted)
{
    ThrowingObject receiver;
    struct Other : QObject {
        bool event(QEvent *) override
        {
            QNExceptionController::raiseWithString(QStringLiteral("inside the alert"));
            return true;
        }
    } other;
    // The exception thrown inside the first alert is written, giving 2 reports, but gets no second
    // alert while the first is still up.
    presenter.during = [&] { send(&other, QEvent::User); };
    send(&receiver, QEvent::User);
    EXPECT_EQ(presenter.alerts.size(), 1u);
    EXPECT_EQ(reportsWritten(), 2);
    // Once the alert is gone, the next exception has its alert again.
    struct Third : QObject {
        bool event(QEvent *) override { throw std::runtime_error("after the alert"); }
    } third;
    // A plain std::runtime_error after the alert has closed still gets its own alert.
    send(&third, QEvent::User);
    EXPECT_EQ(presenter.alerts.size(), 2u);
}

TEST_F(RunningProgramTest, WithoutTheDelegateReportsAreWrittenWithoutAlert)
{
    // With the controller gone, the report is still written but no alert is shown.
    controller.reset();
    ThrowingObject receiver;
    send(&receiver, QEvent::User);
    EXPECT_EQ(reportsWritten(), 1);
    EXPECT_TRUE(presenter.alerts.empty());
}

// ---- Ends of the program -------------------------------------------------------------

class ProgramEndTest : public RunningProgramTest {
protected:
    void SetUp() override
    {
        // The threadsafe death-test style re-runs the test binary for the child. It is set before
        // the fixture's setup so the child runs that setup itself.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        RunningProgramTest::SetUp();
    }
};

TEST_F(ProgramEndTest, TerminateWritesTheReportShowsTheAlertAndHoldsEverythingElse)
{
    const QString heard = shared + QStringLiteral("/heard");
    // In the child, the first terminate writes the report and shows the alert. Inside the alert,
    // `during` offers the bystander an event and processes pending events, which would run the
    // delayed message. It then writes the ".alert" file and terminates again, which is expected to
    // abort at once.
    EXPECT_EXIT(
        {
            ExceptionHandler::installTerminateHandler();
            struct Bystander : QObject {
                bool event(QEvent *) override
                {
                    // A class defined inside a function cannot use that function's local
                    // variables, so the path reaches the bystander through the environment.
                    put(qEnvironmentVariable("LOVO_HEARD"), "event");
                    return true;
                }
            } bystander;
            qputenv("LOVO_HEARD", heard.toUtf8());
            platform::perform(platform::MessageTarget::application(), QStringLiteral("edit"), {}, 0,
                              [&] { put(heard, "delayed message"); });
            presenter.during = [&] {
                // What the alert's modal loop would deliver: nothing of the program's.
                send(&bystander, QEvent::User);
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                put(heard + QStringLiteral(".alert"), "alert");
                std::terminate(); // a second terminate ends it at once
            };
            try {
                QNExceptionController::raiseWithString(QStringLiteral("fatal"));
            } catch (...) {
                std::terminate();
            }
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // The parent checks what the dead child left: the report, the proof the alert ran, and no
    // trace of either the event or the delayed message.
    EXPECT_TRUE(read(dayFile(2024, 5, 3)).contains("Exception name:\nQNException\n\nReason:\nfatal\n"));
    EXPECT_EQ(read(heard + QStringLiteral(".alert")), "alert");
    EXPECT_FALSE(QFileInfo::exists(heard)) << read(heard).toStdString();
}

TEST_F(ProgramEndTest, ACrashIsReportedAtTheNextStart)
{
    const QString folder = shared + QStringLiteral("/Crash Reports");
    EXPECT_EXIT(
        {
            platform::crash::installFatalSignalHandlers(folder);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The launch that finds the marker comes after the crash.
    clock.setNow(double(QDateTime::currentSecsSinceEpoch()) - ReferenceDate);
    // One marker is found and reported. Its alert starts with the signal name and signal 11.
    EXPECT_EQ(WLAppController::reportCrashesOfEarlierRuns(folder), 1);
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].informativeText.startsWith(QStringLiteral("Situation:SIGSEGV\nsignal 11 (Segmentation fault) at 0x")))
        << presenter.alerts[0].informativeText.toStdString();
    // The crash's own date names the file; the marker is gone once its report is written.
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(Zone).date();
    const QByteArray report = read(dayFile(today.year(), today.month(), today.day()));
    EXPECT_TRUE(report.contains("Exception name:\nSIGSEGV\n")) << report.left(400).toStdString();
    // The marker is deleted once its report is written, so a second scan finds nothing.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(WLAppController::reportCrashesOfEarlierRuns(folder), 0);
}

TEST_F(RunningProgramTest, ADamagedMarkerIsReportedAsFarAsItGoes)
{
    // A run cut short while its handler wrote: what the marker holds is reported, and the marker goes.
    const QString folder = shared + QStringLiteral("/Crash Reports");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marker = folder + QStringLiteral("/00000000deadbeef.marker");
    // The marker stops after "address 0x", with no stack and no end line. It still gives a report,
    // with signal 7 named SIGBUS and the reason noting that the marker was incomplete.
    put(marker, "Lovo crash marker\ntime 1714737731\nsignal 7\naddress 0x");
    EXPECT_EQ(WLAppController::reportCrashesOfEarlierRuns(folder), 1);
    const QByteArray report = read(dayFile(2024, 5, 3));
    EXPECT_TRUE(report.startsWith("-\nAt:\n2024-05-03 14:02:11 +0200\n")) << report.left(200).toStdString();
    EXPECT_TRUE(report.contains("Exception name:\nSIGBUS\n\nReason:\nsignal 7 (Bus error) at 0x (the crash marker was incomplete)\n"))
        << report.toStdString();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// A marker's time names its report only when it could be the crash's; otherwise the time
// the marker was found does.
TEST_F(RunningProgramTest, AMarkersTimeThatCannotBeTheCrashsGivesWayToWhenItWasFound)
{
    const QString folder = shared + QStringLiteral("/Crash Reports");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char *time;
        int day;
        const char *at;
    };
    // A time from the day before is kept, so the report goes into the May 2 file. A huge negative
    // time, a time in 2100 and 0, which lies before the reference date, are all replaced by the
    // clock's 14:02:11 on May 3.
    const Case cases[] = {
        {"1714651331", 2, "2024-05-02 14:02:11 +0200"}, // the day before: its own
        {"-1000000000000000", 3, "2024-05-03 14:02:11 +0200"},
        {"4102444800", 3, "2024-05-03 14:02:11 +0200"},  // in 2100
        {"0", 3, "2024-05-03 14:02:11 +0200"},           // before the reference date
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        // A complete marker this time, with stack and end lines. The same name can be reused each
        // round because reporting deletes the marker.
        put(folder + QStringLiteral("/00000000feedbeef.marker"),
            QByteArray("Lovo crash marker\ntime ") + c.time + "\nsignal 11\naddress 0x0\nstack\nend\n");
        EXPECT_EQ(WLAppController::reportCrashesOfEarlierRuns(folder), 1);
        const QByteArray report = read(dayFile(2024, 5, c.day));
        EXPECT_TRUE(report.startsWith("-\nAt:\n" + QByteArray(c.at) + "\n")) << report.left(200).toStdString();
        QFile::remove(dayFile(2024, 5, c.day));
        // After the expected file is removed, the Desktop must be empty. So a rejected time did
        // not also produce a file named for some other day.
        const QStringList left = QDir(home + QStringLiteral("/Desktop")).entryList(QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        for (const QString &name : left)
            QFile::remove(home + QStringLiteral("/Desktop/") + name);
    }
}
