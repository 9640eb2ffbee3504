/*
 * Checks two UI pieces. The first is the registry of named window builders: each load runs the
 * builder again, and a removed name yields null, or, through loadOrRaise, a call to the caller's
 * raise function with a reason naming the resource. The second is the progress indicator. It
 * clamps a given double into its min–max range, maps it onto a bar of 10000 steps, and keeps the
 * value through an indeterminate period.
 */
#include "platform/core/Exception.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/WindowResources.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::ui::ProgressIndicator;
using platform::ui::WindowResources;

TEST(WindowResources, BuildersMakeAFreshWindowPerLoadAndAMissingNameAnswersNone)
{
    const QString name = QStringLiteral("testPanel");
    WindowResources::registerBuilder(name, [] {
        auto window = std::make_unique<QWidget>();
        (new QLabel(window.get()))->setObjectName(QStringLiteral("messageField"));
        return window;
    });
    std::unique_ptr<QWidget> first = WindowResources::load(name);
    std::unique_ptr<QWidget> second = WindowResources::load(name);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Distinct pointers show that each load built a new window rather than handing back the
    // earlier one.
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first->findChild<QLabel *>(QStringLiteral("messageField")), nullptr) << "outlets found by name";

    WindowResources::removeBuilder(name);
    EXPECT_FALSE(WindowResources::hasResource(name));
    EXPECT_EQ(WindowResources::load(name), nullptr);

    // Callers raise the program's failure with the resource's name.
    auto raise = [](const QString &reason) { throw platform::Exception(QStringLiteral("QNException"), reason); };
    try {
        WindowResources::loadOrRaise(name, raise);
        FAIL() << "a missing resource raises";
    } catch (const platform::Exception &e) {
        // The reason is the resource name with a .nib suffix, followed by NOT loaded.
        EXPECT_EQ(e.reason(), QStringLiteral("testPanel.nib NOT loaded"));
    }
}

TEST(ProgressIndicator, ValuesAreClampedIntoItsRange)
{
    struct Case {
        double given;
        double kept;
        int barValue; // of 10000 steps
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Worked rows in the default 0..100 range: 42.5 is 42.5% of 10000 steps, so 4250. Out-of-range
    // values go to the nearer bound. NaN lands on the minimum.
    const Case cases[] = {
        {0, 0, 0},       {42.5, 42.5, 4250}, {100, 100, 10000}, {-5, 0, 0},
        {250, 100, 10000}, {nan, 0, 0},      {inf, 100, 10000}, {-inf, 0, 0},
    };
    ProgressIndicator indicator;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        indicator.setDoubleValue(c.given);
        EXPECT_EQ(indicator.doubleValue(), c.kept);
        EXPECT_EQ(indicator.value(), c.barValue);
    }
    indicator.setMinMaxValue(10, 20);
    indicator.setDoubleValue(15);
    // With range 10..20, the value 15 is halfway, so the bar shows 5000 of 10000 steps.
    EXPECT_EQ(indicator.value(), 5000);
    indicator.setMinMaxValue(30, 30); // empty: ignored
    // The rejected range leaves the earlier maximum of 20 in place.
    EXPECT_EQ(indicator.maxValue(), 20);

    indicator.setIndeterminate(true);
    EXPECT_EQ(indicator.maximum(), 0) << "a busy bar";
    indicator.setIndeterminate(false);
    EXPECT_EQ(indicator.value(), 5000) << "the value comes back";
}
