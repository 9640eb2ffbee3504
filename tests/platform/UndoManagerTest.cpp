/*
 * Tests UndoManager by driving a Harness that owns a log capture, a manually ended event-loop
 * turn, a notification center and the manager, plus two string fields whose setter registers its
 * own inverse. Most behaviour is checked through a table of step scripts. Harness::run interprets
 * each script in order, and Harness::state renders field values, grouping level, stack counts,
 * action names and discardable marks as one comparable line. The remaining tests cover flags and
 * names during replay, refused calls, actions that throw or remove others, released captures,
 * notification and change-hook order, destruction before a turn ends, and grouping through the
 * real Qt event loop.
 */
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/undo/UndoManager.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

using platform::ManualEventTurn;
using platform::Notification;
using platform::NotificationCenter;
using platform::UndoManager;

namespace {

// Two text fields, each an undo target of its own, whose setters register
// their inverse the way model objects do.
struct Harness {
    // Collects what the manager logs; DroppedRegistrationIsLogged counts its messages.
    platform::LogCapture log;
    // This turn ends only when endTurn is called, through the "turn" step or directly, so each
    // test decides exactly when the event group closes.
    ManualEventTurn turn;
    NotificationCenter center;
    // Declared after turn and center, so both are constructed before the manager that points at
    // them and destroyed after it.
    UndoManager um{&turn, &center};
    // The fields are undo targets by address, which is what strip:A and strip:B pass to
    // removeAllActionsWithTarget.
    QString a, b;

    // The inverse calls set again, so replaying it registers the opposite action on the other
    // stack. Example: with a empty, set(a, "1") registers set(a, ""); undo runs that, which
    // registers set(a, "1") for redo.
    void set(QString &field, const QString &value)
    {
        // The old value is copied before the assignment overwrites the field, and it is captured
        // by value for the same reason.
        const QString old = field;
        um.registerUndoWithTarget(&field, [this, &field, old] { set(field, old); });
        field = value;
    }

    // Steps, separated by blanks: A:x / B:x set a field; begin, end, turn
    // (end of the event-loop turn), undo, redo, name:N, discardable,
    // disable, enable, strip:A / strip:B, nogroup (grouping by event off),
    // levels:N.
    void run(const QString &script)
    {
        // SkipEmptyParts lets doubled or trailing blanks in a script do no harm.
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The text after the first colon, so "levels:2" gives "2" and "name:First" gives
            // "First"; steps without a colon get an empty argument.
            const QString arg = step.section(QLatin1Char(':'), 1);
            // Steps run strictly left to right. An unrecognised step records a non-fatal failure
            // and the remaining steps still run.
            if (step.startsWith("A:"))
                set(a, arg);
            else if (step.startsWith("B:"))
                set(b, arg);
            else if (step == "begin")
                um.beginUndoGrouping();
            else if (step == "end")
                um.endUndoGrouping();
            else if (step == "turn")
                turn.endTurn();
            else if (step == "undo")
                um.undo();
            else if (step == "redo")
                um.redo();
            else if (step.startsWith("name:"))
                um.setActionName(arg);
            else if (step == "discardable")
                um.setActionIsDiscardable(true);
            else if (step == "disable")
                um.disableUndoRegistration();
            else if (step == "enable")
                um.enableUndoRegistration();
            else if (step == "strip:A")
                um.removeAllActionsWithTarget(&a);
            else if (step == "strip:B")
                um.removeAllActionsWithTarget(&b);
            else if (step == "clear")
                um.removeAllActions();
            else if (step == "nogroup")
                um.setGroupsByEvent(false);
            else if (step.startsWith("levels:"))
                um.setLevelsOfUndo(arg.toInt());
            else
                ADD_FAILURE() << "unknown step " << step.toStdString();
        }
    }

    // Builds the single line every table case compares against, so any difference in fields,
    // counts, names or marks shows up in one diff.
    QString state()
    {
        // The two-argument arg fills %1 and %2 at once. The booleans are cast to int so they print
        // as 0 or 1.
        return QStringLiteral("A=%1 B=%2 level=%3 undo=%4 redo=%5 undoName=%6 redoName=%7 undoD=%8 redoD=%9")
            .arg(a, b)
            .arg(um.groupingLevel())
            .arg(um.undoCount())
            .arg(um.redoCount())
            .arg(um.undoActionName(), um.redoActionName())
            .arg(int(um.undoActionIsDiscardable()))
            .arg(int(um.redoActionIsDiscardable()));
    }
};

// what is printed when the case fails, script is fed to Harness::run, and state is the expected
// Harness::state line.
struct SequenceCase {
    const char *what;
    const char *script;
    const char *state;
};

class UndoSequence : public ::testing::TestWithParam<SequenceCase> {};

// Each case gets a fresh Harness, so no grouping level, stack content or name carries over between
// rows of the table.
TEST_P(UndoSequence, EndsInTheExpectedState)
{
    Harness h;
    h.run(QString::fromUtf8(GetParam().script));
    EXPECT_EQ(h.state(), QString::fromUtf8(GetParam().state)) << GetParam().what;
}

// Trace of the second row: A:1 registers a restore to "", and the turn closes group one. A:2
// registers a restore to "1", and the next turn closes group two. The undo replays group two,
// giving A=1 with one group on each stack. In the levels:2 row the first of three groups is
// dropped, so the third undo finds nothing and A stays 1.
const SequenceCase sequenceCases[] = {
    {"one turn makes one group, undone in reverse order of registration", "A:1 A:2 turn undo",
     "A= B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"each turn makes a group of its own", "A:1 turn A:2 turn undo",
     "A=1 B= level=0 undo=1 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"the group stays open until the turn ends", "A:1 A:2",
     "A=2 B= level=1 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"undo closes the open group first", "A:1 turn A:2 undo",
     "A=1 B= level=0 undo=1 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"undo and redo walk back and forth", "A:1 turn A:2 turn undo undo redo",
     "A=1 B= level=0 undo=1 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"redo all the way", "A:1 turn A:2 turn undo undo redo redo",
     "A=2 B= level=0 undo=2 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"a new registration clears the redo stack", "A:1 turn A:2 turn undo B:x turn redo",
     "A=1 B=x level=0 undo=2 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"undo and redo with nothing to do change nothing", "undo redo",
     "A= B= level=0 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"nested groups close into the outer one", "begin A:1 begin B:1 A:2 end A:3 end undo",
     "A= B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"nested groups inside the event group", "A:1 begin A:2 end begin B:1 end",
     "A=2 B=1 level=1 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"ending and beginning within a turn splits it into two steps", "A:1 end begin A:2 turn undo",
     "A=1 B= level=0 undo=1 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"an explicit top-level group also closes with the turn", "begin A:1 turn",
     "A=1 B= level=0 undo=1 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"an inner group left open keeps the turn from closing", "begin begin A:1 turn",
     "A=1 B= level=2 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"closing the inner group lets the next turn close the outer", "begin begin A:1 turn end turn",
     "A=1 B= level=0 undo=1 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"empty groups leave nothing to undo", "begin end A:1 turn undo begin end",
     "A= B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"names go with their groups to the redo stack and back", "A:1 name:First turn A:2 name:Second turn undo",
     "A=1 B= level=0 undo=1 redo=1 undoName=First redoName=Second undoD=0 redoD=0"},
    {"the redo group takes the name of the group it reverses", "A:1 name:First turn undo redo",
     "A=1 B= level=0 undo=1 redo=0 undoName=First redoName= undoD=0 redoD=0"},
    {"the name of the open group shows before it closes", "A:1 turn A:2 name:Open",
     "A=2 B= level=1 undo=1 redo=0 undoName=Open redoName= undoD=0 redoD=0"},
    {"a name set in a nested group names the top-level group", "A:1 begin A:2 name:Inner end turn",
     "A=2 B= level=0 undo=1 redo=0 undoName=Inner redoName= undoD=0 redoD=0"},
    {"a name set after the group closed names the newest group", "A:1 turn name:Late",
     "A=1 B= level=0 undo=1 redo=0 undoName=Late redoName= undoD=0 redoD=0"},
    {"discardable marks follow their group", "A:1 turn A:2 discardable turn",
     "A=2 B= level=0 undo=2 redo=0 undoName= redoName= undoD=1 redoD=0"},
    {"the redo group of a discardable group is discardable", "A:1 turn A:2 discardable turn undo",
     "A=1 B= level=0 undo=1 redo=1 undoName= redoName= undoD=0 redoD=1"},
    {"disabled registration records nothing", "disable A:1 enable turn",
     "A=1 B= level=0 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"disabling nests", "disable disable enable A:1 enable A:2 turn undo",
     "A=1 B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"without grouping by event a registration outside a group is dropped", "nogroup A:1 turn",
     "A=1 B= level=0 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"without grouping by event groups stay open across turns", "nogroup begin A:1 turn A:2 turn",
     "A=2 B= level=1 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"without grouping by event explicit groups work", "nogroup begin A:1 end begin A:2 end undo",
     "A=1 B= level=0 undo=1 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"removal by target keeps the others' actions", "A:1 B:1 turn A:2 turn strip:A undo",
     "A=2 B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"removal by target reaches the redo stack", "A:1 turn B:1 turn undo undo strip:B redo",
     "A=1 B= level=0 undo=1 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"removal by target empties the open group", "A:1 strip:A turn",
     "A=1 B= level=0 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"removing everything", "A:1 turn A:2 turn undo A:3 clear turn",
     "A=3 B= level=0 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
    {"removing everything keeps the open group open", "A:1 clear A:2 turn undo",
     "A=1 B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
    {"the oldest groups go beyond the levels of undo", "levels:2 A:1 turn A:2 turn A:3 turn undo undo undo",
     "A=1 B= level=0 undo=0 redo=2 undoName= redoName= undoD=0 redoD=0"},
    {"lowering the levels drops old groups at once", "A:1 turn A:2 turn A:3 turn levels:1 undo undo",
     "A=2 B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
};

// Runs EndsInTheExpectedState once for each row of sequenceCases.
INSTANTIATE_TEST_SUITE_P(Table, UndoSequence, ::testing::ValuesIn(sequenceCases));

TEST(UndoManager, FlagsDuringUndoAndRedo)
{
    Harness h;
    QStringList seen;
    // The probe re-registers itself from inside its own action. Undo therefore leaves a group on
    // the redo stack and redo leaves one on the undo stack, so each replay records exactly one
    // line.
    std::function<void(const char *)> probe = [&](const char *tag) {
        h.um.registerUndoWithTarget(&seen, [&h, &seen, &probe, tag] {
            seen << QStringLiteral("%1 undoing=%2 redoing=%3 level=%4")
                        .arg(tag)
                        .arg(int(h.um.isUndoing()))
                        .arg(int(h.um.isRedoing()))
                        .arg(h.um.groupingLevel());
            probe(tag);
        });
    };
    // One registration plus a name and a turn end gives a single closed group named Probe.
    probe("p");
    h.um.setActionName("Probe");
    h.turn.endTurn();
    EXPECT_FALSE(h.um.isUndoing());
    h.um.undo();
    h.um.redo();
    // Each flag is set only during its own replay, and the grouping level is 1 while a group is
    // being replayed.
    EXPECT_EQ(seen, QStringList({"p undoing=1 redoing=0 level=1", "p undoing=0 redoing=1 level=1"}));
    EXPECT_FALSE(h.um.isUndoing());
    EXPECT_FALSE(h.um.isRedoing());
    // The name travelled to the redo group and back through the redo.
    EXPECT_EQ(h.um.undoActionName(), "Probe");
}

TEST(UndoManager, ActionNamesDuringUndoAndRedo)
{
    // While a group is replayed it is still the newest of its stack, so its
    // name can be asked for; a name set meanwhile names the reverse group.
    Harness h;
    QStringList seen;
    h.set(h.a, "1");
    h.um.setActionName("expand");
    h.turn.endTurn();
    // Runs while group two is undone. It records the names visible at that moment, registers the
    // action that redo will run, and renames the reverse group.
    h.um.registerUndoWithTarget(&seen, [&] {
        seen << "undo:" + h.um.undoActionName() + "/" + h.um.redoActionName();
        h.um.registerUndoWithTarget(&seen, [&] {
            seen << "redo:" + h.um.undoActionName() + "/" + h.um.redoActionName();
            // Gives the group built during redo an action to hold, since empty groups are not
            // kept.
            h.um.registerUndoWithTarget(&seen, [] {});
        });
        h.um.setActionName("renamed");
    });
    h.um.setActionName("collapse");
    h.turn.endTurn();

    h.um.undo();
    EXPECT_EQ(h.um.redoActionName(), "renamed");
    h.um.redo();
    // During undo the undo name is still collapse and nothing is redoable. During redo, expand is
    // below and the renamed group is the one replayed.
    EXPECT_EQ(seen, QStringList({"undo:collapse/", "redo:expand/renamed"}));
    EXPECT_EQ(h.um.undoActionName(), "renamed");
}

TEST(UndoManager, FaultsAreRefusedWithoutHarm)
{
    // setup is a script run before call; call must throw InternalInconsistencyException; state
    // must show that the refused call changed nothing.
    struct Case {
        const char *what;
        const char *setup;
        std::function<void(UndoManager &)> call;
        const char *state;
    };
    const Case cases[] = {
        {"end without begin", "", [](UndoManager &um) { um.endUndoGrouping(); },
         "A= B= level=0 undo=0 redo=0 undoName= redoName= undoD=0 redoD=0"},
        {"enable without disable", "A:1 turn", [](UndoManager &um) { um.enableUndoRegistration(); },
         "A=1 B= level=0 undo=1 redo=0 undoName= redoName= undoD=0 redoD=0"},
        {"undo with nested groups open", "A:1 turn begin begin A:2", [](UndoManager &um) { um.undo(); },
         "A=2 B= level=2 undo=1 redo=0 undoName= redoName= undoD=0 redoD=0"},
        {"redo with nested groups open", "A:1 turn undo begin begin", [](UndoManager &um) { um.redo(); },
         "A= B= level=2 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0"},
    };
    for (const Case &c : cases) {
        // A fresh Harness for each case keeps one refusal from affecting the next.
        Harness h;
        h.run(c.setup);
        try {
            c.call(h.um);
            // Reached only when call returned normally instead of throwing.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), platform::InternalInconsistencyException) << c.what;
        }
        EXPECT_EQ(h.state(), QString::fromUtf8(c.state)) << c.what;
    }
}

TEST(UndoManager, UndoInsideUndoIsRefused)
{
    Harness h;
    bool refused = false;
    // A null target is accepted. The nested undo is expected to throw, while the redo's outcome is
    // ignored because only the refusal is checked.
    h.um.registerUndoWithTarget(nullptr, [&] {
        try {
            h.um.undo();
        } catch (const platform::Exception &) {
            refused = true;
        }
        try {
            h.um.redo();
        } catch (const platform::Exception &) {
        }
    });
    h.turn.endTurn();
    h.um.undo();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(h.um.isUndoing());
    // The outer undo still consumed its group, so nothing remains to undo.
    EXPECT_EQ(h.um.undoCount(), 0u);
}

TEST(UndoManager, ActionThatThrowsLeavesAConsistentManager)
{
    Harness h;
    h.set(h.a, "1");
    // Registered between the two setters, so in reverse order it runs after B's restore and before
    // A's.
    h.um.registerUndoWithTarget(nullptr, [] { throw std::runtime_error("broken"); });
    h.set(h.b, "1"); // undone first, before the failing action
    h.turn.endTurn();

    // The exception passes through undo to the caller, and A's restore never runs.
    EXPECT_THROW(h.um.undo(), std::runtime_error);
    EXPECT_FALSE(h.um.isUndoing());
    EXPECT_EQ(h.um.groupingLevel(), 0);
    // The part that ran can be redone; the group that failed is gone.
    EXPECT_EQ(h.state(), "A=1 B= level=0 undo=0 redo=1 undoName= redoName= undoD=0 redoD=0");
    h.um.redo();
    EXPECT_EQ(h.b, "1");
    // It works normally afterwards.
    h.set(h.a, "2");
    h.turn.endTurn();
    h.um.undo();
    EXPECT_EQ(h.a, "1");
}

TEST(UndoManager, ActionsRemovedWhileAGroupRunsDoNotRun)
{
    // An action of the group being undone removes the actions of another
    // target, as the purge of stale typing undo does.
    Harness h;
    h.set(h.b, "1");
    // Registered after b's action, so it runs first on undo and removes b's action before that
    // action's turn comes.
    h.um.registerUndoWithTarget(&h.a, [&] { h.um.removeAllActionsWithTarget(&h.b); });
    h.turn.endTurn();
    h.um.undo();
    // b keeps "1" because its restore was removed before it could run.
    EXPECT_EQ(h.b, "1");

    // And one that removes every action, itself included.
    Harness g;
    g.set(g.b, "1");
    // Removing every action also removes the one that is running, and the undo must still finish
    // with both stacks empty.
    g.um.registerUndoWithTarget(&g.a, [&] { g.um.removeAllActions(); });
    g.turn.endTurn();
    g.um.undo();
    EXPECT_EQ(g.b, "1");
    EXPECT_FALSE(g.um.canUndo());
    EXPECT_FALSE(g.um.canRedo());
}

TEST(UndoManager, RemovedActionsReleaseWhatTheyHold)
{
    Harness h;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    // The lambda holds the only remaining reference once held is reset, so watch expires exactly
    // when this action is destroyed.
    h.um.registerUndoWithTarget(&h.a, [held] {});
    h.um.registerUndoWithTarget(&h.b, [] {});
    held.reset();
    h.turn.endTurn();
    EXPECT_FALSE(watch.expired()); // the undo record keeps it alive
    h.um.removeAllActionsWithTarget(&h.a);
    EXPECT_TRUE(watch.expired());
    // b's action keeps the group alive, so removing a's action does not empty the stack.
    EXPECT_TRUE(h.um.canUndo());
}

TEST(UndoManager, CanUndoAndCanRedo)
{
    Harness h;
    EXPECT_FALSE(h.um.canUndo());
    h.run("A:1");
    EXPECT_TRUE(h.um.canUndo()); // the open group counts
    h.run("turn undo");
    EXPECT_FALSE(h.um.canUndo());
    EXPECT_TRUE(h.um.canRedo());
    h.run("begin");
    EXPECT_FALSE(h.um.canUndo()); // an empty open group does not
    // The empty group closes to nothing, and redo restores A=1, which makes undo possible again
    // and empties the redo stack.
    h.run("end redo");
    EXPECT_TRUE(h.um.canUndo());
    EXPECT_FALSE(h.um.canRedo());
}

TEST(UndoManager, NotificationsInOrder)
{
    Harness h;
    QStringList seen;
    // An empty name observes every notification posted by this manager. The prefix and suffix are
    // stripped so the expected lists stay short.
    h.center.addObserver(QString(), &h.um, [&](const Notification &n) {
        QString name = n.name;
        name.remove("NSUndoManager").remove("Notification");
        // A truthy discardable flag in userInfo is shown as a suffix, as the DidCloseUndoGroup of
        // a discardable group has.
        if (n.userInfo.value(platform::UndoManagerGroupIsDiscardableKey).toBool())
            name += "(discardable)";
        seen << name;
    });
    struct Step {
        const char *script;
        QStringList expected;
    };
    // Points to note: the second turn posts nothing because no group is open; a nested begin posts
    // Checkpoint before opening; and an undo after every action was stripped posts nothing at all.
    const Step steps[] = {
        {"A:1", {"DidOpenUndoGroup"}},
        {"A:2", {}},
        {"turn", {"Checkpoint", "WillCloseUndoGroup", "DidCloseUndoGroup"}},
        {"turn", {}},
        {"begin", {"DidOpenUndoGroup"}},
        {"begin", {"Checkpoint", "DidOpenUndoGroup"}},
        {"B:1 end", {"Checkpoint", "WillCloseUndoGroup", "DidCloseUndoGroup"}},
        {"discardable end", {"Checkpoint", "WillCloseUndoGroup", "DidCloseUndoGroup(discardable)"}},
        {"undo", {"Checkpoint", "WillUndoChange", "DidUndoChange"}},
        {"redo", {"Checkpoint", "WillRedoChange", "DidRedoChange"}},
        {"A:3 undo",
         {"DidOpenUndoGroup", "Checkpoint", "WillCloseUndoGroup", "DidCloseUndoGroup", "Checkpoint",
          "WillUndoChange", "DidUndoChange"}},
        {"strip:A strip:B undo", {}},
    };
    for (const Step &step : steps) {
        seen.clear();
        h.run(step.script);
        EXPECT_EQ(seen, step.expected) << step.script;
    }
    seen.clear();
    // Even a query posts Checkpoint, and nothing else.
    h.um.canRedo();
    EXPECT_EQ(seen, QStringList({"Checkpoint"}));
}

TEST(UndoManager, WillUndoObserversSeeTheStateBeforeTheUndo)
{
    Harness h;
    QStringList seen;
    // Runs before the change: the field still holds the new value and isUndoing is still false.
    h.center.addObserver(platform::UndoManagerWillUndoChangeNotification, &h.um, [&](const Notification &) {
        seen << QStringLiteral("will A=%1 undoing=%2").arg(h.a).arg(int(h.um.isUndoing()));
    });
    // Runs after the change: the field is restored, isUndoing is false again and the reverse group
    // is already on the redo stack.
    h.center.addObserver(platform::UndoManagerDidUndoChangeNotification, &h.um, [&](const Notification &) {
        seen << QStringLiteral("did A=%1 undoing=%2 canRedo=%3").arg(h.a).arg(int(h.um.isUndoing())).arg(int(h.um.canRedo()));
    });
    h.run("A:1 turn undo");
    EXPECT_EQ(seen, QStringList({"will A=1 undoing=0", "did A= undoing=0 canRedo=1"}));
}

TEST(UndoManager, ChangeHookCountsDoneUndoneRedoneAndCleared)
{
    Harness h;
    QStringList seen;
    h.um.setChangeHandler([&](UndoManager::Change change, bool discardable) {
        // Indexed by the integer value of Change, so this relies on the enum listing done, undone,
        // redone and cleared in that order.
        static const char *names[] = {"done", "undone", "redone", "cleared"};
        seen << QString::fromLatin1(names[int(change)]) + (discardable ? "(d)" : "");
    });
    struct Step {
        const char *script;
        QStringList expected;
    };
    // Only a top-level group that closes with actions counts as done. Empty groups, nested closes
    // and disabled registrations report nothing, while clear reports cleared.
    const Step steps[] = {
        {"A:1 A:2", {}},
        {"turn", {"done"}},
        {"begin end turn", {}}, // an empty group is no change
        {"A:3 discardable turn", {"done(d)"}},
        {"undo undo", {"undone(d)", "undone"}},
        {"redo", {"redone"}},
        {"begin A:4 begin A:5 end", {}}, // nested closes are not changes of their own
        {"end", {"done"}},
        {"disable A:6 enable turn", {}},
        {"clear", {"cleared"}},
    };
    for (const Step &step : steps) {
        seen.clear();
        h.run(step.script);
        EXPECT_EQ(seen, step.expected) << step.script;
    }
}

TEST(UndoManager, DestroyedBeforeTheTurnEnds)
{
    ManualEventTurn turn;
    NotificationCenter center;
    {
        // Registering opens an event group and schedules its close on the turn, which hasPending
        // confirms below.
        UndoManager um(&turn, &center);
        um.registerUndoWithTarget(nullptr, [] {});
        EXPECT_TRUE(turn.hasPending());
    }
    // The pending callback outlives the manager, and ending the turn afterwards must neither crash
    // nor leave work pending.
    turn.endTurn(); // must not touch the manager that is gone
    EXPECT_FALSE(turn.hasPending());
}

TEST(UndoManager, GroupsByEventThroughTheQtEventLoop)
{
    NotificationCenter center;
    // Passing a null turn makes grouping follow the Qt event loop, which
    // QCoreApplication::processEvents drives below.
    UndoManager um(nullptr, &center); // the real event-loop turn
    QString text;
    // The std::function is captured by reference so the inverse can call set again and register
    // its own reverse.
    std::function<void(const QString &)> set = [&](const QString &value) {
        const QString old = text;
        um.registerUndoWithTarget(&text, [&set, old] { set(old); });
        text = value;
    };

    // Two events, each making two changes.
    QTimer::singleShot(0, [&] {
        set("a");
        set("b");
        EXPECT_EQ(um.groupingLevel(), 1);
    });
    // The first call runs the zero-delay timer. The second gives the loop another pass before the
    // event group is expected to be closed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(um.groupingLevel(), 0);
    EXPECT_EQ(um.undoCount(), 1u);

    QTimer::singleShot(0, [&] {
        set("c");
        set("d");
    });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(um.groupingLevel(), 0);
    EXPECT_EQ(um.undoCount(), 2u);

    // Each event's two changes form one group: undo of the second restores "b", and undo of the
    // first restores "".
    um.undo();
    EXPECT_EQ(text, "b");
    um.undo();
    EXPECT_EQ(text, "");
    um.redo();
    EXPECT_EQ(text, "b");
}

TEST(UndoManager, DroppedRegistrationIsLogged)
{
    Harness h;
    // With grouping by event off, a registration outside any group is dropped and logged once,
    // leaving nothing to undo.
    h.run("nogroup A:1");
    EXPECT_EQ(h.log.messages().size(), 1);
    EXPECT_FALSE(h.um.canUndo());
}

} // namespace
