/*
 * Test helpers shared by the responder tests. LoggingResponder writes a "name what" line into a
 * log owned by the test for each event, action, validation and first-responder change, then passes
 * events on through the base Responder so they keep travelling the chain. LoggingView makes such a
 * responder a QWidget, as views are. SeamsFixture replaces the clock, beep and pointer with test
 * doubles and resets the shared click counter for each test; both test files derive their fixtures
 * from it.
 */
#pragma once

#include "platform/core/Clock.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Event.h"
#include "platform/ui/Pointer.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ResponderChain.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

// Readable failures for Qt strings.
inline void PrintTo(const QString &string, std::ostream *out)
{
    *out << '"' << string.toStdString() << '"';
}

namespace uitest {

using namespace platform;
using namespace platform::ui;

// A responder that writes what reaches it into a log shared by a test.
class LoggingResponder : public Responder {
public:
    // The log is not owned; it must outlive the responder, as the fixture's log does.
    LoggingResponder(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}

    bool acceptsFirstResponder() const override { return accepts; }
    // The become and resign flags let a test make a first-responder change fail; either way the
    // attempt is logged.
    bool becomeFirstResponder() override
    {
        note(QStringLiteral("become"));
        return becomes;
    }
    bool resignFirstResponder() override
    {
        note(QStringLiteral("resign"));
        return resigns;
    }
    void keyDown(const Event &event) override
    {
        note(QStringLiteral("keyDown"), event);
        // With handlesKeys set the key down stops here; otherwise the base passes it on, and an
        // unhandled one beeps at the end of the chain.
        if (!handlesKeys)
            Responder::keyDown(event);
    }
    void keyUp(const Event &event) override
    {
        note(QStringLiteral("keyUp"), event);
        Responder::keyUp(event);
    }
    void flagsChanged(const Event &event) override
    {
        note(QStringLiteral("flagsChanged"), event);
        Responder::flagsChanged(event);
    }
    void mouseDown(const Event &event) override
    {
        note(QStringLiteral("mouseDown"), event);
        Responder::mouseDown(event);
    }
    void mouseUp(const Event &event) override
    {
        note(QStringLiteral("mouseUp"), event);
        Responder::mouseUp(event);
    }
    void mouseDragged(const Event &event) override
    {
        note(QStringLiteral("mouseDragged"), event);
        Responder::mouseDragged(event);
    }
    void rightMouseDown(const Event &event) override
    {
        note(QStringLiteral("rightMouseDown"), event);
        Responder::rightMouseDown(event);
    }
    void scrollWheel(const Event &event) override
    {
        note(QStringLiteral("scrollWheel"), event);
        Responder::scrollWheel(event);
    }

    // Registers an action that logs "name action sender-tag".
    void handle(const QString &action)
    {
        // The handler captures this, so it logs under this responder's name; senders without a tag
        // log 0.
        addAction(action, [this, action](const Sender &sender) {
            note(action + QStringLiteral(" tag ") + QString::number(sender.tag()));
            lastSender = sender;
        });
    }

    // Validation by tag, as a window controller does: tags listed in
    // disabledTags are unavailable.
    bool validateUserInterfaceItem(QObject *item) override
    {
        // Without validates the base Responder decides, so responders that only have actions are
        // judged as plain receivers.
        if (!validates)
            return Responder::validateUserInterfaceItem(item);
        // Logged so tests can see which responder judged an item and by what tag.
        note(QStringLiteral("validate ") + QString::number(itemTag(item)));
        return !disabledTags.contains(itemTag(item));
    }

    QString name() const { return m_name; }

    bool accepts = true;
    bool becomes = true;
    bool resigns = true;
    bool handlesKeys = false;
    bool validates = false;
    QList<int> disabledTags;
    Sender lastSender;
    // The current event's type when this responder's last event arrived.
    int currentTypeSeen = -1;
    // The click count of the last event noted, or -1 before any.
    int lastClickCount = -1;

private:
    void note(const QString &what) { m_log->append(m_name + QLatin1Char(' ') + what); }
    void note(const QString &what, const Event &event)
    {
        // Event::current is null outside event delivery, recorded as -1.
        const Event *current = Event::current();
        currentTypeSeen = current ? int(current->type()) : -1;
        lastClickCount = event.clickCount();
        note(what);
    }

    QString m_name;
    QStringList *m_log;
};

// A widget that is a responder, as views are.
class LoggingView : public QWidget, public LoggingResponder {
public:
    // The QWidget base is built first, with its parent, before the responder part.
    LoggingView(const QString &name, QStringList *log, QWidget *parent = nullptr)
        : QWidget(parent), LoggingResponder(name, log)
    {
        // Strong focus lets the view take keyboard focus by tab or click, as a first responder
        // must.
        setFocusPolicy(Qt::StrongFocus);
    }
};

// Installs a manual clock, a recording beep and a manual pointer for a test,
// and starts click counting afresh.
class SeamsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each of these is undone in TearDown so no double or click setting leaks into the next
        // test.
        Clock::setCurrent(&clock);
        ClickCounter::shared().reset();
        ClickCounter::shared().setInterval(0.5);
        ClickCounter::shared().setDistance(4);
    }
    void TearDown() override
    {
        Clock::setCurrent(nullptr);
        ClickCounter::shared().reset();
        ClickCounter::shared().setInterval(-1);
        ClickCounter::shared().setDistance(-1);
    }

    ManualClock clock{1000.0};
    RecordingBeep beeps;
    // Declared after beeps so the scope installs it once it exists and removes it before it is
    // destroyed; the pointer scope does the same.
    ScopedBeep beepScope{beeps};
    ManualPointer pointer;
    ScopedPointer pointerScope{pointer};
    // Shared by all responders of a test; tests clear it before the step whose lines they check.
    QStringList log;
};

} // namespace uitest
