#include "platform/core/NotificationCenter.h"

#include <gtest/gtest.h>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, CallsMatchingObserversInTheOrderTheyWereAdded)
{
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    QStringList calls;
    center.addObserver("N", nullptr, [&](const Notification &) { calls << "any-sender"; });
    center.addObserver("N", &senderA, [&](const Notification &) { calls << "A-only"; });
    center.addObserver("", nullptr, [&](const Notification &n) { calls << "all:" + n.name; });
    center.addObserver("Other", nullptr, [&](const Notification &) { calls << "other"; });

    center.post("N", &senderA, {{"k", 1}});
    EXPECT_EQ(calls, QStringList({"any-sender", "A-only", "all:N"}));

    calls.clear();
    center.post("N", &senderB);
    EXPECT_EQ(calls, QStringList({"any-sender", "all:N"}));
}

TEST(NotificationCenter, PassesSenderAndUserInfo)
{
    NotificationCenter center;
    int sender = 0;
    Notification seen;
    center.addObserver("N", nullptr, [&](const Notification &n) { seen = n; });
    center.post("N", &sender, {{"key", QStringLiteral("value")}});
    EXPECT_EQ(seen.object, &sender);
    EXPECT_EQ(seen.userInfo.value("key").toString(), "value");
}

TEST(NotificationCenter, ObserverRemovedDuringPostingIsNotCalled)
{
    NotificationCenter center;
    QStringList calls;
    NotificationCenter::Token second = 0;
    NotificationCenter::Token first = center.addObserver("N", nullptr, [&](const Notification &) {
        calls << "first";
        center.removeObserver(second);
        center.removeObserver(first); // removing itself while running is safe
    });
    second = center.addObserver("N", nullptr, [&](const Notification &) { calls << "second"; });
    center.addObserver("N", nullptr, [&](const Notification &) { calls << "third"; });

    center.post("N", nullptr);
    EXPECT_EQ(calls, QStringList({"first", "third"}));
    EXPECT_EQ(center.observerCount(), 1u);

    calls.clear();
    center.post("N", nullptr);
    EXPECT_EQ(calls, QStringList({"third"}));
}

TEST(NotificationCenter, ObserverAddedDuringPostingWaitsForTheNextPost)
{
    NotificationCenter center;
    int late = 0;
    center.addObserver("N", nullptr, [&](const Notification &) {
        if (center.observerCount() == 1)
            center.addObserver("N", nullptr, [&](const Notification &) { ++late; });
    });
    center.post("N", nullptr);
    EXPECT_EQ(late, 0);
    center.post("N", nullptr);
    EXPECT_EQ(late, 1);
}

TEST(NotificationCenter, HandleRemovesItsObserver)
{
    NotificationCenter center;
    int calls = 0;
    {
        platform::ObserverHandle handle(center, center.addObserver("N", nullptr, [&](const Notification &) { ++calls; }));
        center.post("N", nullptr);
    }
    center.post("N", nullptr);
    EXPECT_EQ(calls, 1);
}
