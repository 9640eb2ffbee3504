#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class NotificationCenter;

inline const QString UndoManagerCheckpointNotification = QStringLiteral("NSUndoManagerCheckpointNotification");
inline const QString UndoManagerWillUndoChangeNotification = QStringLiteral("NSUndoManagerWillUndoChangeNotification");
inline const QString UndoManagerDidUndoChangeNotification = QStringLiteral("NSUndoManagerDidUndoChangeNotification");
inline const QString UndoManagerWillRedoChangeNotification = QStringLiteral("NSUndoManagerWillRedoChangeNotification");
inline const QString UndoManagerDidRedoChangeNotification = QStringLiteral("NSUndoManagerDidRedoChangeNotification");
inline const QString UndoManagerDidOpenUndoGroupNotification = QStringLiteral("NSUndoManagerDidOpenUndoGroupNotification");
inline const QString UndoManagerWillCloseUndoGroupNotification = QStringLiteral("NSUndoManagerWillCloseUndoGroupNotification");
inline const QString UndoManagerDidCloseUndoGroupNotification = QStringLiteral("NSUndoManagerDidCloseUndoGroupNotification");
// userInfo key of the did-close notification: present (true) when the closed group is discardable.
inline const QString UndoManagerGroupIsDiscardableKey = QStringLiteral("NSUndoManagerGroupIsDiscardableKey");

// Tells the undo manager when control has gone back to the event loop, which
// closes the group that grouping by event opened.
class EventTurnScheduler {
public:
    virtual ~EventTurnScheduler() = default;
    // Calls fn once, at the end of the current event-loop turn.
    virtual void callAtEndOfTurn(std::function<void()> fn) = 0;
};

// Callbacks waiting for the end of the turn; endTurn() runs them. Tests drive
// it by hand; QtEventTurn runs it from the Qt event loop.
class ManualEventTurn : public EventTurnScheduler {
public:
    void callAtEndOfTurn(std::function<void()> fn) override;
    // Runs the callbacks waiting now; those added while they run wait for the next turn.
    void endTurn();
    bool hasPending() const { return !m_pending.empty(); }

private:
    std::vector<std::function<void()>> m_pending;
};

// The real one: the first callback of a turn posts a call to the application
// object, which Qt delivers once the event being handled has returned. An
// application that wants one group per delivered event may also call
// endTurn() itself after each outermost event.
class QtEventTurn : public ManualEventTurn {
public:
    static QtEventTurn &shared();
    void callAtEndOfTurn(std::function<void()> fn) override;

private:
    bool m_posted = false;
};

// Records the inverse of every change as a closure, in groups, and replays
// them: undo runs the newest group backwards and whatever the group registers
// meanwhile becomes the redo group; redo does the reverse.
//
// With grouping by event (the default) the first registration of an
// event-loop turn opens a group, and the end of the turn closes it if it is
// still the only one open. Notifications are posted with the manager as the
// sender on the given centre (the default centre unless said otherwise).
class UndoManager {
public:
    enum class Change { Done, Undone, Redone, Cleared };
    // Told of every group that became undoable (Done), was undone or redone,
    // and of removeAllActions (Cleared); discardable is the group's flag.
    using ChangeHandler = std::function<void(Change change, bool discardable)>;

    explicit UndoManager(EventTurnScheduler *scheduler = nullptr, NotificationCenter *center = nullptr);
    ~UndoManager();
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    // Registration. The target only identifies the action for
    // removeAllActionsWithTarget; the closure holds whatever it needs alive.
    void registerUndoWithTarget(const void *target, std::function<void()> action);
    // The same; the name callers use when the inverse is a message to the target.
    void prepareWithInvocationTarget(const void *target, std::function<void()> action)
    {
        registerUndoWithTarget(target, std::move(action));
    }

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return static_cast<int>(m_open.size()); }
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent);
    // The end of an event-loop turn: closes the group that grouping by event opened.
    void endOfEventTurn();

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo(); // posts a checkpoint first, as pending typing may still clear the redo stack
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

    // Names the group that is being recorded (while undoing or redoing: the
    // group that will reverse the one replayed), or else the newest undo
    // group. The group being replayed stays the newest of its stack until it
    // has run, so its name can be read meanwhile; the reverse group takes its
    // name unless one is set.
    void setActionName(const QString &actionName);
    QString undoActionName() const;
    QString redoActionName() const;

    void setActionIsDiscardable(bool discardable);
    bool undoActionIsDiscardable() const;
    bool redoActionIsDiscardable() const;

    // Forget every action (open groups stay open, but empty).
    void removeAllActions();
    void removeAllActionsWithTarget(const void *target);

    // Nested: registration is on again after as many enables as disables.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disableCount == 0; }

    // Most undo groups kept (0: no limit); older ones are dropped.
    int levelsOfUndo() const { return m_levelsOfUndo; }
    void setLevelsOfUndo(int levels);

    void setChangeHandler(ChangeHandler handler) { m_changeHandler = std::move(handler); }

    // Number of complete groups on each stack (for inspection).
    std::size_t undoCount() const { return m_undoStack.size(); }
    std::size_t redoCount() const { return m_redoStack.size(); }

private:
    struct Action {
        const void *target;
        std::function<void()> run;
        bool removed = false;
    };
    struct Group {
        std::vector<std::shared_ptr<Action>> actions;
        QString name;
        bool discardable = false;
        bool named = false;
        bool discardableSet = false;
    };
    using Stack = std::deque<std::shared_ptr<Group>>;
    enum class State { Idle, Undoing, Redoing };

    void post(const QString &name, bool discardableKey = false);
    void armEndOfTurn();
    void trim(Stack &stack);
    void replay(bool undoing);
    void closeCollector(const std::shared_ptr<Group> &replayed, bool undoing);
    const Group *visibleUndoGroup() const;
    // The outermost open group, else the newest undo group: where names and flags go.
    Group *groupToMark();
    void notifyChange(Change change, bool discardable);

    EventTurnScheduler *m_scheduler;
    NotificationCenter *m_center;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::vector<Group> m_open; // innermost last; while replaying, the first is the collector
    Stack m_undoStack;         // newest last
    Stack m_redoStack;
    State m_state = State::Idle;
    int m_disableCount = 0;
    int m_levelsOfUndo = 0;
    bool m_groupsByEvent = true;
    bool m_armed = false;
    ChangeHandler m_changeHandler;
};

} // namespace platform
