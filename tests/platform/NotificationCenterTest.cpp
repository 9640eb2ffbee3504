/*
 * Tests NotificationCenter against observers registered by name and by optional sender. A null
 * sender matches any sender, and an empty name matches every name. The tests check that a post
 * calls the matching observers in the order they were added and hands them the sender and user
 * info. They also check that an observer removed during a post is skipped, and that one added
 * during a post first runs on the next post. ObserverHandle removes its observer when it goes out
 * of scope.
 */
#include "platform/core/NotificationCenter.h"

#include <gtest/gtest.h>

#include <vector>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, CallsMatchingObserversInTheOrderTheyWereAdded)
{
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    QStringList calls;
    center.addObserver("N", nullptr, [&](const Notification &) { calls << "any-sender"; });
    center.addObserver("N", &senderA, [&](const Notification &) { calls << "A-only"; });
    // An empty name matches every notification, so this observer records the posted name, here
    // "all:N". The "Other" observer below never matches N.
    center.addObserver("", nullptr, [&](const Notification &n) { calls << "all:" + n.name; });
    center.addObserver("Other", nullptr, [&](const Notification &) { calls << "other"; });

    center.post("N", &senderA, {{"k", 1}});
    EXPECT_EQ(calls, QStringList({"any-sender", "A-only", "all:N"}));

    calls.clear();
    // senderB is not &senderA, so the A-only observer is skipped while the null-sender observers
    // still run.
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
        // second is removed before its turn in this post, so it is skipped. Of the three
        // observers, only third remains afterwards.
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

// More observers than a post keeps without allocating: the first removes every
// other one of the rest while the post runs, and those are skipped in order.
TEST(NotificationCenter, ManyObserversKeepTheirOrderAndRemovalsDuringAPost)
{
    NotificationCenter center;
    QList<int> calls;
    std::vector<NotificationCenter::Token> tokens;
    tokens.push_back(center.addObserver("N", nullptr, [&](const Notification &) {
        calls << 0;
        // Removes tokens 2, 4, … 38, which is 19 observers, so 40 − 19 = 21 remain and only 0 and
        // the odd indices are called.
        for (std::size_t i = 2; i < tokens.size(); i += 2)
            center.removeObserver(tokens[i]);
    }));
    for (int i = 1; i < 40; ++i)
        tokens.push_back(center.addObserver("N", nullptr, [&calls, i](const Notification &) { calls << i; }));

    center.post("N", nullptr);
    QList<int> expected{0};
    for (int i = 1; i < 40; i += 2)
        expected << i;
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(center.observerCount(), 21u);
}

TEST(NotificationCenter, ObserverAddedDuringPostingWaitsForTheNextPost)
{
    NotificationCenter center;
    int late = 0;
    center.addObserver("N", nullptr, [&](const Notification &) {
        // The count check adds the late observer only once. The first post must not call it even
        // though it matches N.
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
        // The handle owns the token, so leaving this block removes the observer and the second
        // post is not counted.
        platform::ObserverHandle handle(center, center.addObserver("N", nullptr, [&](const Notification &) { ++calls; }));
        center.post("N", nullptr);
    }
    center.post("N", nullptr);
    EXPECT_EQ(calls, 1);
}
