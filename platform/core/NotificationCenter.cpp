#include "platform/core/NotificationCenter.h"

#include <QVarLengthArray>

#include <algorithm>

namespace platform {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const void *sender, Observer observer)
{
    const Token token = m_nextToken++;
    m_observers.push_back({token, name, sender, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [token](const Entry &e) { return e.token == token; }),
                      m_observers.end());
}

void NotificationCenter::post(const Notification &notification)
{
    // Observers may add or remove observers while being called: walk a snapshot
    // of the tokens and look each one up again before calling it. Most posts
    // (one for each item whose children change, as an outline is read) reach
    // few observers or none: their snapshot then allocates nothing.
    QVarLengthArray<Token, 16> tokens;
    for (const Entry &e : m_observers) {
        if ((e.name.isEmpty() || e.name == notification.name) && (!e.sender || e.sender == notification.object))
            tokens.push_back(e.token);
    }
    for (Token token : tokens) {
        auto it = std::find_if(m_observers.begin(), m_observers.end(), [token](const Entry &e) { return e.token == token; });
        if (it == m_observers.end())
            continue;
        Observer observer = it->observer; // the entry may go away while it runs
        observer(notification);
    }
}

void NotificationCenter::post(const QString &name, const void *sender, const QVariantMap &userInfo)
{
    post(Notification{name, sender, userInfo});
}

} // namespace platform
