/*
 * Records the inverse of each change as a closure, in nested groups, and replays those closures;
 * two end-of-turn schedulers close the groups that events open. A registration goes into the
 * innermost open group, and closing the outermost group pushes it onto the undo stack. A
 * registration made while idle empties the redo stack. Replaying opens a collector group and runs
 * the newest group's actions backwards, then closeCollector turns what they registered into a
 * group on the opposite stack. Observers may begin or end groups while a notification is posted,
 * so several methods recheck the state after posting.
 */
#include "platform/undo/UndoManager.h"

#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace platform {

void ManualEventTurn::callAtEndOfTurn(std::function<void()> fn)
{
    m_pending.push_back(std::move(fn));
}

void ManualEventTurn::endTurn()
{
    // Swapping first empties m_pending before any callback runs. Callbacks added meanwhile go into
    // the new vector, and the loop never walks a vector that is growing.
    std::vector<std::function<void()>> due;
    due.swap(m_pending);
    for (auto &fn : due)
        fn();
}

QtEventTurn &QtEventTurn::shared()
{
    // A function-local static, built on first use and shared by every manager made without a
    // scheduler.
    static QtEventTurn turn;
    return turn;
}

void QtEventTurn::callAtEndOfTurn(std::function<void()> fn)
{
    ManualEventTurn::callAtEndOfTurn(std::move(fn));
    QCoreApplication *app = QCoreApplication::instance();
    // m_posted keeps this to one queued call per turn, however many callbacks arrive. Without an
    // application object nothing is posted, and the callbacks wait until endTurn() is called by
    // hand.
    if (m_posted || !app)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(
        app,
        [this] {
            // Cleared before endTurn(), so a callback queued by one of the running callbacks posts
            // a fresh call for the next turn instead of being stranded.
            m_posted = false;
            endTurn();
        },
        Qt::QueuedConnection);
}

UndoManager::UndoManager(EventTurnScheduler *scheduler, NotificationCenter *center)
    : m_scheduler(scheduler ? scheduler : &QtEventTurn::shared()),
      m_center(center ? center : &NotificationCenter::defaultCenter())
{
}

UndoManager::~UndoManager() = default;

void UndoManager::post(const QString &name, bool discardableKey)
{
    QVariantMap userInfo;
    // The key is added only when set, so for a group that is not discardable an observer finds the
    // key absent rather than false.
    if (discardableKey)
        userInfo.insert(UndoManagerGroupIsDiscardableKey, true);
    m_center->post(name, this, userInfo);
}

void UndoManager::notifyChange(Change change, bool discardable)
{
    if (m_changeHandler)
        m_changeHandler(change, discardable);
}

void UndoManager::armEndOfTurn()
{
    // At most one callback is pending at a time. None is scheduled while undoing or redoing,
    // because then the first open group is the replay collector, not an event group.
    if (m_armed || !m_groupsByEvent || m_state != State::Idle)
        return;
    m_armed = true;
    // The callback holds only a weak reference to m_alive. Once the manager is destroyed its
    // shared pointer is gone, lock() fails and the captured this is never touched.
    std::weak_ptr<int> alive = m_alive;
    m_scheduler->callAtEndOfTurn([this, alive] {
        if (alive.lock())
            endOfEventTurn();
    });
}

void UndoManager::endOfEventTurn()
{
    // Cleared first so that a later armEndOfTurn can schedule again. The group is closed only when
    // exactly one is open; if a caller nested another group, this turn leaves it open, and it is
    // armed again when the inner group closes.
    m_armed = false;
    if (m_groupsByEvent && m_state == State::Idle && m_open.size() == 1)
        endUndoGrouping();
}

void UndoManager::setGroupsByEvent(bool groupsByEvent)
{
    m_groupsByEvent = groupsByEvent;
    // Turning grouping off cancels no pending callback; endOfEventTurn rechecks m_groupsByEvent
    // and then does nothing.
    if (groupsByEvent && m_open.size() == 1)
        armEndOfTurn();
}

void UndoManager::registerUndoWithTarget(const void *target, std::function<void()> action)
{
    // Registration while disabled, or with an empty closure, is ignored and opens no group.
    if (m_disableCount > 0 || !action)
        return;
    if (m_open.empty()) {
        if (!m_groupsByEvent) {
            log(QStringLiteral("Undo registration outside any undo group was dropped"));
            return;
        }
        beginUndoGrouping();
        if (m_open.empty()) // an observer of the opening closed it again
            return;
    }
    // A new change made while idle makes the redo stack stale. During a replay the registration
    // belongs to the collector, and the redo stack must stay, because undo is about to push onto
    // it.
    if (m_state == State::Idle)
        m_redoStack.clear();
    // Actions are shared pointers so that removal can mark one as removed even while a replay
    // holds its own copy of the group's action list.
    m_open.back().actions.push_back(std::make_shared<Action>(Action{target, std::move(action)}));
}

void UndoManager::beginUndoGrouping()
{
    if (!m_open.empty())
        post(UndoManagerCheckpointNotification);
    m_open.emplace_back();
    if (m_open.size() == 1)
        armEndOfTurn();
    post(UndoManagerDidOpenUndoGroupNotification);
}

void UndoManager::endUndoGrouping()
{
    // During a replay the first open group is the collector, and only closeCollector may close it;
    // ending it here would be an unmatched end.
    const bool collectorOnly = m_state != State::Idle && m_open.size() == 1;
    if (m_open.empty() || collectorOnly)
        throw Exception(InternalInconsistencyException,
                        QStringLiteral("endUndoGrouping is only valid after a matching beginUndoGrouping"));
    post(UndoManagerCheckpointNotification);
    post(UndoManagerWillCloseUndoGroupNotification);
    if (m_open.empty() || (m_state != State::Idle && m_open.size() == 1))
        return; // an observer closed it meanwhile

    // A nested group hands its actions to its parent, in order. For example, begin, begin,
    // register X, end leaves the outer group holding X, and the final end pushes [X] onto the undo
    // stack. A top-level group with no actions is dropped without a Done change.
    Group group = std::move(m_open.back());
    m_open.pop_back();
    const bool topLevel = m_open.empty();
    bool done = false;
    if (!topLevel) {
        auto &parent = m_open.back().actions;
        parent.insert(parent.end(), group.actions.begin(), group.actions.end());
    } else if (!group.actions.empty()) {
        m_undoStack.push_back(std::make_shared<Group>(group));
        trim(m_undoStack);
        done = true;
    }
    post(UndoManagerDidCloseUndoGroupNotification, group.discardable);
    if (done)
        notifyChange(Change::Done, group.discardable);
    // Closing a nested group can leave only the outermost one open; arming again lets the end of
    // the turn close it.
    if (m_open.size() == 1)
        armEndOfTurn();
}

void UndoManager::trim(Stack &stack)
{
    // Zero means no limit. Otherwise the oldest groups leave from the front: with levels set to 2
    // and three groups on the stack, the first one pushed is dropped.
    if (m_levelsOfUndo <= 0)
        return;
    while (stack.size() > static_cast<std::size_t>(m_levelsOfUndo))
        stack.pop_front();
}

void UndoManager::setLevelsOfUndo(int levels)
{
    // A negative count is clamped to zero, which means no limit.
    m_levelsOfUndo = std::max(0, levels);
    trim(m_undoStack);
    trim(m_redoStack);
}

void UndoManager::undo()
{
    replay(true);
}

void UndoManager::redo()
{
    replay(false);
}

void UndoManager::replay(bool undoing)
{
    const QString what = undoing ? QStringLiteral("undo") : QStringLiteral("redo");
    if (m_state != State::Idle)
        throw Exception(InternalInconsistencyException, what + QStringLiteral(" is not possible while undoing or redoing"));
    if (m_open.size() > 1)
        throw Exception(InternalInconsistencyException,
                        what + QStringLiteral(" is not possible while nested undo groups are open"));
    // An open event group is closed first, so typing that the end of the turn has not yet closed
    // becomes the group that is undone.
    if (m_open.size() == 1)
        endUndoGrouping();

    Stack &from = undoing ? m_undoStack : m_redoStack;
    // Closing the group, and the notifications below, let observers act. Replay goes on only if
    // the stack still holds a group, nothing is being replayed and no group has been reopened.
    if (from.empty() || m_state != State::Idle || !m_open.empty())
        return;
    post(UndoManagerCheckpointNotification);
    post(undoing ? UndoManagerWillUndoChangeNotification : UndoManagerWillRedoChangeNotification);
    if (from.empty() || m_state != State::Idle || !m_open.empty())
        return;

    // The group stays on its stack while it runs; closeCollector removes it afterwards, by
    // identity.
    std::shared_ptr<Group> group = from.back();
    m_state = undoing ? State::Undoing : State::Redoing;
    m_open.emplace_back(); // the collector: what runs now registers the reverse group here
    // A copy: the actions may remove actions, this group's included, while they run.
    const std::vector<std::shared_ptr<Action>> actions = group->actions;
    try {
        // The actions run backwards: for actions registered as A then B, B's inverse runs first,
        // then A's.
        for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
            std::shared_ptr<Action> action = *it;
            // Set by removeAllActions or removeAllActionsWithTarget, possibly by an earlier action
            // of this same run.
            if (action->removed)
                continue;
            // Taken out, not copied: a copy of a closure that holds a large
            // block of items costs as much as the change. The replayed group
            // never runs again (it leaves its stack below), and an action
            // that removes itself while it runs cannot destroy what runs.
            std::function<void()> run = std::move(action->run);
            action->run = nullptr;
            run();
        }
    } catch (...) {
        closeCollector(group, undoing);
        throw;
    }
    closeCollector(group, undoing);
    post(undoing ? UndoManagerDidUndoChangeNotification : UndoManagerDidRedoChangeNotification);
    notifyChange(undoing ? Change::Undone : Change::Redone, group->discardable);
}

void UndoManager::closeCollector(const std::shared_ptr<Group> &replayed, bool undoing)
{
    // Groups that an action began and never ended are still in m_open, above the collector.
    if (m_open.size() > 1)
        log(QStringLiteral("An undo group opened during %1 was not closed; it is merged into the %2 group")
                .arg(undoing ? QStringLiteral("undo") : QStringLiteral("redo"),
                     undoing ? QStringLiteral("redo") : QStringLiteral("undo")));
    // All open groups merge into one, in order; the name and flags come from the first of them,
    // the collector.
    Group collector;
    for (Group &g : m_open) {
        if (&g == &m_open.front()) {
            collector.name = g.name;
            collector.named = g.named;
            collector.discardable = g.discardable;
            collector.discardableSet = g.discardableSet;
        }
        collector.actions.insert(collector.actions.end(), g.actions.begin(), g.actions.end());
    }
    m_open.clear();
    m_state = State::Idle;

    Stack &from = undoing ? m_undoStack : m_redoStack;
    Stack &to = undoing ? m_redoStack : m_undoStack;
    // Found by pointer identity. If an action's removal has already dropped the group from its
    // stack, nothing is erased.
    auto found = std::find(from.begin(), from.end(), replayed);
    if (found != from.end())
        from.erase(found);
    // When the actions registered nothing, no reverse group is pushed, and the replayed group can
    // be neither redone nor undone again.
    if (!collector.actions.empty()) {
        // The reverse group takes the replayed group's name and discardable flag unless
        // setActionName or setActionIsDiscardable was called during the replay.
        if (!collector.named)
            collector.name = replayed->name;
        if (!collector.discardableSet)
            collector.discardable = replayed->discardable;
        to.push_back(std::make_shared<Group>(std::move(collector)));
        trim(to);
    }
}

const UndoManager::Group *UndoManager::visibleUndoGroup() const
{
    // While idle, an open outermost group counts once it has actions or a name, so pending typing
    // shows as undoable before the turn ends. During a replay the stack top, the group being
    // replayed, is returned.
    if (m_state == State::Idle && !m_open.empty()) {
        const Group &open = m_open.front();
        if (!open.actions.empty() || open.named)
            return &open;
    }
    return m_undoStack.empty() ? nullptr : m_undoStack.back().get();
}

bool UndoManager::canUndo() const
{
    const Group *group = visibleUndoGroup();
    // A group that is only named, with no actions, gives false.
    return group && !group->actions.empty();
}

bool UndoManager::canRedo()
{
    post(UndoManagerCheckpointNotification);
    return !m_redoStack.empty();
}

UndoManager::Group *UndoManager::groupToMark()
{
    // During a replay the first open group is the collector, so names and flags go to the reverse
    // group.
    if (!m_open.empty())
        return &m_open.front();
    return m_undoStack.empty() ? nullptr : m_undoStack.back().get();
}

void UndoManager::setActionName(const QString &actionName)
{
    Group *group = groupToMark();
    // With no open group and an empty undo stack, the call is ignored.
    if (!group)
        return;
    group->name = actionName;
    group->named = true;
}

QString UndoManager::undoActionName() const
{
    const Group *group = visibleUndoGroup();
    return group ? group->name : QString();
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back()->name;
}

void UndoManager::setActionIsDiscardable(bool discardable)
{
    Group *group = groupToMark();
    if (!group)
        return;
    group->discardable = discardable;
    group->discardableSet = true;
}

bool UndoManager::undoActionIsDiscardable() const
{
    const Group *group = visibleUndoGroup();
    return group && group->discardable;
}

bool UndoManager::redoActionIsDiscardable() const
{
    return !m_redoStack.empty() && m_redoStack.back()->discardable;
}

void UndoManager::removeAllActions()
{
    // Each action is marked removed and its closure dropped, so a replay that copied the action
    // list skips it. The groups in m_open stay open but hold no actions.
    auto forget = [](std::vector<std::shared_ptr<Action>> &actions) {
        for (auto &a : actions) {
            a->removed = true;
            a->run = nullptr;
        }
        actions.clear();
    };
    for (auto &g : m_undoStack)
        forget(g->actions);
    for (auto &g : m_redoStack)
        forget(g->actions);
    for (auto &g : m_open)
        forget(g.actions);
    m_undoStack.clear();
    m_redoStack.clear();
    notifyChange(Change::Cleared, false);
}

void UndoManager::removeAllActionsWithTarget(const void *target)
{
    auto strip = [target](std::vector<std::shared_ptr<Action>> &actions) {
        // Besides choosing what to erase, the predicate marks each matching action removed and
        // drops its closure.
        auto keep = std::remove_if(actions.begin(), actions.end(), [target](const std::shared_ptr<Action> &a) {
            if (a->target != target)
                return false;
            a->removed = true;
            a->run = nullptr;
            return true;
        });
        actions.erase(keep, actions.end());
    };
    auto stripStack = [&](Stack &stack) {
        for (auto &g : stack)
            strip(g->actions);
        // Stack groups left with no actions are dropped; open groups stay, even when emptied.
        stack.erase(std::remove_if(stack.begin(), stack.end(),
                                   [](const std::shared_ptr<Group> &g) { return g->actions.empty(); }),
                    stack.end());
    };
    stripStack(m_undoStack);
    stripStack(m_redoStack);
    for (auto &g : m_open)
        strip(g.actions);
}

void UndoManager::disableUndoRegistration()
{
    ++m_disableCount;
}

void UndoManager::enableUndoRegistration()
{
    // An unbalanced enable throws instead of letting the count go below zero.
    if (m_disableCount == 0)
        throw Exception(InternalInconsistencyException,
                        QStringLiteral("enableUndoRegistration without a matching disableUndoRegistration"));
    --m_disableCount;
}

} // namespace platform
