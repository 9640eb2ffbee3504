/*
 * Keeps one controller for the whole application and, in each controller, lays changes not yet
 * saved over a UserDefaults store and a map of initial values. A "values." path reads a pending
 * change first, then the store (stored or registered value), then the initial value. A "defaults."
 * path goes straight to the store. Writes go straight to the store, or wait in m_pending until
 * save() writes them and synchronizes or revert() drops them. Anything that can change a value
 * ends in recheck, including the store's own observer callback, which the constructor registers
 * and the destructor removes. recheck compares each observed path with the value last reported and
 * calls only the observers whose value changed.
 */
#include "platform/settings/DefaultsController.h"

#include "platform/core/Exception.h"
#include "platform/settings/UserDefaults.h"

#include <algorithm>

namespace platform {

namespace {

// A function-local static, so the slot is built on first use. It stays null until a controller is
// asked for or set.
std::shared_ptr<DefaultsController> &sharedSlot()
{
    static std::shared_ptr<DefaultsController> slot;
    return slot;
}

const QString valuesPrefix = QStringLiteral("values.");
const QString defaultsPrefix = QStringLiteral("defaults.");

} // namespace

DefaultsController &DefaultsController::sharedUserDefaultsController()
{
    return *sharedUserDefaultsControllerPointer();
}

std::shared_ptr<DefaultsController> DefaultsController::sharedUserDefaultsControllerPointer()
{
    std::shared_ptr<DefaultsController> &slot = sharedSlot();
    // Built lazily. After setSharedUserDefaultsController(nullptr), the next call builds a new
    // controller over whatever standardUserDefaultsPointer answers at that moment.
    if (!slot)
        slot = std::make_shared<DefaultsController>(UserDefaults::standardUserDefaultsPointer());
    return slot;
}

std::shared_ptr<DefaultsController>
DefaultsController::setSharedUserDefaultsController(std::shared_ptr<DefaultsController> controller)
{
    // Moving out of the slot leaves it null before the new controller goes in. Ownership of the
    // old one passes back to the caller.
    std::shared_ptr<DefaultsController> previous = std::move(sharedSlot());
    sharedSlot() = std::move(controller);
    return previous;
}

DefaultsController::DefaultsController(std::shared_ptr<UserDefaults> defaults, const QVariantMap &initialValues)
    : m_defaults(std::move(defaults)), m_initialValues(initialValues)
{
    // A null store is refused here, so every other method may use m_defaults without checking it.
    if (!m_defaults)
        throw Exception(InvalidArgumentException, QStringLiteral("A defaults controller needs user defaults"));
    // The callback captures this, so the destructor must remove it before the controller goes
    // away. Any direct change in the store reaches recheck one key at a time, including a write
    // made through another controller over the same store.
    m_defaultsToken = m_defaults->addObserver([this](const QString &key) { recheck({key}); });
}

DefaultsController::~DefaultsController()
{
    m_defaults->removeObserver(m_defaultsToken);
}

// What follows the prefix must not be empty, and dots after it stay part of the key. "values.a.b"
// gives {true, "a.b"}, while "values." alone or "x.a" throws.
DefaultsController::Path DefaultsController::parse(const QString &keyPath)
{
    if (keyPath.startsWith(valuesPrefix) && keyPath.size() > valuesPrefix.size())
        return {true, keyPath.mid(valuesPrefix.size())};
    if (keyPath.startsWith(defaultsPrefix) && keyPath.size() > defaultsPrefix.size())
        return {false, keyPath.mid(defaultsPrefix.size())};
    throw Exception(InvalidArgumentException,
                    QStringLiteral("\"%1\" is not a settings key path (values.KEY or defaults.KEY)").arg(keyPath));
}

// Example: "size" is pending removal, the store has registered 12 for it and the initial value is
// 10. The answer is 12, because removing the stored value uncovers the registered one. The initial
// value shows only when neither a stored nor a registered value exists.
QVariant DefaultsController::valueForKey(const QString &key) const
{
    auto pending = m_pending.find(key);
    if (pending != m_pending.end()) {
        if (pending->second)
            return *pending->second;
        // A pending removal: what will show once it is saved.
        const QVariantMap registered = m_defaults->registeredDefaults();
        return registered.contains(key) ? registered.value(key) : m_initialValues.value(key);
    }
    const QVariant stored = m_defaults->objectForKey(key);
    if (stored.isValid())
        return stored;
    return m_initialValues.value(key);
}

QVariant DefaultsController::valueAt(const Path &path) const
{
    // A "defaults." path ignores pending changes and initial values.
    return path.values ? valueForKey(path.key) : m_defaults->objectForKey(path.key);
}

QVariant DefaultsController::valueForKeyPath(const QString &keyPath) const
{
    return valueAt(parse(keyPath));
}

void DefaultsController::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    const Path path = parse(keyPath);
    // A "defaults." path writes to the store even when changes wait for save(). The store's
    // callback then runs recheck.
    if (path.values)
        setValueForKey(value, path.key);
    else
        m_defaults->setObjectForKey(value, path.key); // observers hear of it through the defaults
}

void DefaultsController::setValueForKey(const QVariant &value, const QString &key)
{
    if (key.isEmpty())
        throw Exception(InvalidArgumentException, QStringLiteral("A setting needs a key"));
    // In immediate mode the store makes its own check on the value and throws on a kind it cannot
    // hold. Its callback then reaches recheck.
    if (m_appliesImmediately) {
        m_defaults->setObjectForKey(value, key);
        return;
    }
    // Refused now rather than when the user confirms.
    if (value.isValid() && !UserDefaults::isStorable(value))
        throw Exception(InvalidArgumentException,
                        QStringLiteral("The value for the setting \"%1\" is of a kind that settings cannot hold (%2)")
                            .arg(key, QString::fromLatin1(value.typeName())));
    // An invalid QVariant is held as nullopt, which save() turns into a removal. A second set of
    // the same key replaces the first.
    m_pending[key] = value.isValid() ? std::optional<QVariant>(value) : std::nullopt;
    recheck({key});
}

void DefaultsController::setInitialValues(const QVariantMap &initialValues)
{
    // Old and new keys are both rechecked, so a key that lost its initial value is reported as
    // well.
    QStringList keys = m_initialValues.keys();
    keys += initialValues.keys();
    m_initialValues = initialValues;
    recheck(keys);
}

void DefaultsController::setAppliesImmediately(bool appliesImmediately)
{
    m_appliesImmediately = appliesImmediately;
}

void DefaultsController::save()
{
    // Taken out first: the writes below are heard through the defaults, and
    // the values must then read as saved.
    const auto pending = std::move(m_pending);
    m_pending.clear();
    QStringList keys;
    // Each write below calls back into recheck while m_pending is already empty, so observers hear
    // of each key during the loop. The last recheck then reports only what synchronize brought in
    // after that.
    for (const auto &[key, value] : pending) {
        keys << key;
        // nullopt becomes an invalid QVariant, which setObjectForKey treats as a removal.
        m_defaults->setObjectForKey(value ? *value : QVariant(), key);
    }
    m_defaults->synchronize();
    recheck(keys);
}

void DefaultsController::revert()
{
    // The keys are collected before the map is cleared, so that recheck can compare them against
    // what the store now answers.
    QStringList keys;
    for (const auto &entry : m_pending)
        keys << entry.first;
    m_pending.clear();
    recheck(keys);
}

void DefaultsController::revertToInitialValues()
{
    // Covers every key that could differ from its initial value: those with one, those pending and
    // those stored. Duplicates go, so each key is set once.
    QStringList keys = m_initialValues.keys();
    for (const auto &entry : m_pending)
        keys << entry.first;
    keys += m_defaults->storedKeys();
    keys.removeDuplicates();
    revertToInitialValuesForKeys(keys);
}

void DefaultsController::revertToInitialValuesForKeys(const QStringList &keys)
{
    // A key without an initial value gets an invalid QVariant, that is, a removal. It waits as
    // pending unless changes apply immediately.
    for (const QString &key : keys)
        setValueForKey(m_initialValues.value(key), key);
}

DefaultsController::Token DefaultsController::addObserver(const QString &keyPath, Observer observer)
{
    const Path path = parse(keyPath);
    const Token token = m_nextToken++;
    // The baseline is taken now, so the first call reports a real change and not the current
    // value. Observers of the same path share this one entry.
    m_lastSeen[keyPath] = valueAt(path);
    m_observers.push_back(Entry{token, keyPath, path, std::move(observer)});
    return token;
}

void DefaultsController::removeObserver(Token token)
{
    auto it = std::find_if(m_observers.begin(), m_observers.end(), [token](const Entry &e) { return e.token == token; });
    if (it == m_observers.end())
        return;
    const QString keyPath = it->keyPath;
    m_observers.erase(it);
    // The baseline stays for as long as any observer of the path is left.
    if (std::none_of(m_observers.begin(), m_observers.end(), [&](const Entry &e) { return e.keyPath == keyPath; }))
        m_lastSeen.erase(keyPath);
}

void DefaultsController::recheck(const QStringList &keys)
{
    if (m_observers.empty())
        return;
    // Which observed paths moved; their new values are recorded before
    // anyone hears, so an observer that sets another value is not told twice.
    std::vector<std::pair<QString, QVariant>> moved;
    // "values.K" and "defaults.K" both match key K and are compared separately, because they can
    // read differently while K is pending.
    for (auto &[keyPath, last] : m_lastSeen) {
        const Path path = parse(keyPath);
        if (!keys.contains(path.key))
            continue;
        QVariant now = valueAt(path);
        // Same kind and same value; a number that turned into a string of
        // it, or the reverse, is a change.
        if (now.typeId() == last.typeId() && now == last)
            continue;
        last = now;
        moved.emplace_back(keyPath, now);
    }
    if (moved.empty())
        return;
    // Observers are told in the order they were added.
    const std::vector<Entry> observers = m_observers;
    for (const Entry &entry : observers) {
        auto it = std::find_if(moved.begin(), moved.end(), [&](const auto &m) { return m.first == entry.keyPath; });
        if (it == moved.end())
            continue;
        // An observer removed by an earlier one in this same round is not called.
        const bool stillThere = std::any_of(m_observers.begin(), m_observers.end(),
                                            [&](const Entry &e) { return e.token == entry.token; });
        if (stillThere)
            entry.observer(it->first, it->second);
    }
}

} // namespace platform
