#pragma once

#include "platform/core/Subscription.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class UserDefaults;

// The settings as the interface reads and edits them: key paths
// "values.KEY" give the effective value of KEY (a pending change, else the
// stored value, else the initial value); "defaults.KEY" gives what the user
// defaults hold. Unless changes apply immediately, values set here stay
// pending until save() writes them all or revert() drops them all.
class DefaultsController {
public:
    // The application's controller, over the standard user defaults.
    static DefaultsController &sharedUserDefaultsController();
    static std::shared_ptr<DefaultsController> sharedUserDefaultsControllerPointer();
    // Puts another controller in its place (nullptr: a new one over the
    // standard user defaults is made when next asked for); answers the one it
    // replaces (nullptr if none was made yet).
    static std::shared_ptr<DefaultsController>
    setSharedUserDefaultsController(std::shared_ptr<DefaultsController> controller);

    explicit DefaultsController(std::shared_ptr<UserDefaults> defaults, const QVariantMap &initialValues = {});
    ~DefaultsController();
    DefaultsController(const DefaultsController &) = delete;
    DefaultsController &operator=(const DefaultsController &) = delete;

    UserDefaults &defaults() const { return *m_defaults; }

    QVariantMap initialValues() const { return m_initialValues; }
    void setInitialValues(const QVariantMap &initialValues);

    // YES by default: a value set here is written to the defaults at once.
    bool appliesImmediately() const { return m_appliesImmediately; }
    void setAppliesImmediately(bool appliesImmediately);
    bool hasUnappliedChanges() const { return !m_pending.empty(); }

    // The "values" of the controller, by key.
    QVariant valueForKey(const QString &key) const;
    // An empty value asks for the key to be removed from the defaults, so
    // that its initial value shows again.
    void setValueForKey(const QVariant &value, const QString &key);

    // "values.KEY" or "defaults.KEY"; any other path raises InvalidArgumentException.
    QVariant valueForKeyPath(const QString &keyPath) const;
    void setValueForKeyPath(const QVariant &value, const QString &keyPath);

    // Writes every pending change to the defaults (and the defaults to their file).
    void save();
    // Drops every pending change.
    void revert();
    // Sets each key (pending unless changes apply immediately) to its
    // initial value, or asks for its removal when it has none.
    void revertToInitialValues();
    void revertToInitialValuesForKeys(const QStringList &keys);

    // Told when the value at the key path changes: by a set, a save, a
    // revert, new initial values or a change made directly in the defaults.
    using Observer = std::function<void(const QString &keyPath, const QVariant &newValue)>;
    using Token = std::uint64_t;
    Token addObserver(const QString &keyPath, Observer observer);
    void removeObserver(Token token);

    // Removes its observer when destroyed.
    using ObserverHandle = Subscription;
    ObserverHandle observe(const QString &keyPath, Observer observer)
    {
        return ObserverHandle([this, token = addObserver(keyPath, std::move(observer))] { removeObserver(token); });
    }

private:
    struct Path {
        bool values; // else defaults
        QString key;
    };
    static Path parse(const QString &keyPath);
    QVariant valueAt(const Path &path) const;
    // Tells the observers of the keys whose value moved since they last heard.
    void recheck(const QStringList &keys);

    struct Entry {
        Token token;
        QString keyPath;
        Path path;
        Observer observer;
    };

    std::shared_ptr<UserDefaults> m_defaults;
    std::uint64_t m_defaultsToken = 0;
    QVariantMap m_initialValues;
    // A pending removal is held as nullopt.
    std::map<QString, std::optional<QVariant>> m_pending;
    bool m_appliesImmediately = true;
    std::vector<Entry> m_observers;
    std::map<QString, QVariant> m_lastSeen; // by key path, for observed paths
    Token m_nextToken = 1;
};

} // namespace platform
