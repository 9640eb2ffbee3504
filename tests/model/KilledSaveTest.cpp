#include "tools/saveloop/KillRound.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A saver killed with SIGKILL at random moments, mid-write and anywhere in its cycle, with
// unnamed and with named temporaries: the document stays whole, old or new, and the next
// save leaves nothing else in the folder. (The benchmark build runs many more rounds.)
TEST(KilledSave, TheFileIsOldOrNewAndWholeAndTheNextSaveLeavesNothingBehind)
{
    QTemporaryDir documents;
    QTemporaryDir instances;
    const QString path = documents.filePath(QStringLiteral("outline.plovo"));
    const int items = 100000;
    saveloop::SaverTimes times;
    // A slow disk's pace (25 ms a megabyte), so that a kill meant for a write lands in one
    // however busy the machine.
    times.paceMs = 25;
    ASSERT_EQ(saveloop::saveOnce(LOVO_SAVE_LOOP_PATH, path,
                                 {QStringLiteral("--items"), QString::number(items), QStringLiteral("--instances"),
                                  instances.path()},
                                 times),
              0);

    struct Round {
        bool named;
        bool duringWrite;
    };
    const Round rounds[] = {{false, true}, {true, true}, {true, false}};
    QRandomGenerator random(20261215);
    bool leftOne = false;
    for (const Round &round : rounds) {
        SCOPED_TRACE(testing::Message() << (round.named ? "named" : "unnamed") << " temporary, killed "
                                        << (round.duringWrite ? "mid-write" : "anywhere"));
        const saveloop::KillRoundOutcome outcome = saveloop::runKillRound(
            LOVO_SAVE_LOOP_PATH, path, instances.path(), items, round.named, round.duringWrite, random, times);
        EXPECT_EQ(outcome.fault.toStdString(), "");
        leftOne = leftOne || outcome.leftTemporary;
    }
    // At least one kill must land in a write with a named temporary, so that the clearing is
    // put to work; on a very busy machine a kill can still miss, so named mid-write rounds go
    // on (each one checked like the others) until one lands.
    for (int more = 0; more < 6 && !leftOne; ++more) {
        SCOPED_TRACE(testing::Message() << "named temporary, killed mid-write, round " << more + 4);
        const saveloop::KillRoundOutcome outcome =
            saveloop::runKillRound(LOVO_SAVE_LOOP_PATH, path, instances.path(), items, true, true, random, times);
        EXPECT_EQ(outcome.fault.toStdString(), "");
        leftOne = outcome.leftTemporary;
    }
    EXPECT_TRUE(leftOne);
}
