#pragma once

#include "platform/core/Subscription.h"

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

struct Notification {
    QString name;
    const void *object = nullptr; // the sender
    QVariantMap userInfo;
};

// Synchronous notification centre: observers are called in the order they were
// added, filtered by name and sender (an empty name or null sender matches all).
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification &)>;
    using Token = std::uint64_t;

    static NotificationCenter &defaultCenter();

    Token addObserver(const QString &name, const void *sender, Observer observer);
    // Removal is safe from inside a notification; a removed observer is not called again.
    void removeObserver(Token token);

    void post(const Notification &notification);
    void post(const QString &name, const void *sender, const QVariantMap &userInfo = {});

    std::size_t observerCount() const { return m_observers.size(); }

private:
    struct Entry {
        Token token;
        QString name;
        const void *sender;
        Observer observer;
    };
    std::vector<Entry> m_observers;
    Token m_nextToken = 1;
};

// Removes its observer when destroyed.
class ObserverHandle : public Subscription {
public:
    ObserverHandle() = default;
    ObserverHandle(NotificationCenter &center, NotificationCenter::Token token)
        : Subscription([&center, token] { center.removeObserver(token); })
    {
    }
};

} // namespace platform
