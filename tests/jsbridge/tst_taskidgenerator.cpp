/*
 * Checks the bit layout of task ids and how they change from one draw to the next. The tests pass
 * in both the creation time, which gives the node bits, and the current second, so the results do
 * not depend on the clock; one last test uses the real clock.
 */
#include "jsbridge/ktaskidgenerator.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// The sequence starts at bit 30, so adding this raises it by one.
constexpr quint64 kSequenceUnit = quint64(1) << 30;

// Local time, so the expected seconds follow the machine's time zone.
qint64 secsSinceEpoch(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime)
        .toSecsSinceEpoch();
}

quint64 draw(KTaskIdGenerator& generator, qint64 now)
{
    bool ok = false;
    const quint64 id = generator.nextId(now).toULongLong(&ok);
    EXPECT_TRUE(ok);
    return id;
}

const qint64 kCreated = 1700000000;
const qint64 kNow = secsSinceEpoch(2026, 12, 24, 9, 30, 0);

TEST(TaskIdGenerator, LaysOutSecondsSequenceAndNodeBits)
{
    KTaskIdGenerator generator(kCreated);
    const quint64 id = draw(generator, kNow);
    // Counted from local midnight of 5 November 2017; the low 30 bits hold this number.
    const quint64 seconds = static_cast<quint64>(kNow - secsSinceEpoch(2017, 11, 5, 0, 0, 0));
    EXPECT_EQ(id & (kSequenceUnit - 1), seconds & (kSequenceUnit - 1));
    EXPECT_EQ((id >> 30) & 0xff, 0u) << "the first id of a second has sequence 0";
    EXPECT_EQ((id >> 38) & 0xff, 0u);
    EXPECT_EQ((id >> 46) & 0xffff, static_cast<quint64>(kCreated) & 0xffff);
    EXPECT_EQ(id >> 62, 0u);
}

TEST(TaskIdGenerator, IdsOfOneSecondDifferBySequenceAndTheNextSecondStartsAgain)
{
    KTaskIdGenerator generator(kCreated);
    const quint64 first = draw(generator, kNow);
    const quint64 second = draw(generator, kNow);
    EXPECT_EQ(second - first, kSequenceUnit);
    const quint64 later = draw(generator, kNow + 1);
    EXPECT_EQ((later >> 30) & 0xff, 0u);
    EXPECT_EQ(later & (kSequenceUnit - 1), (first & (kSequenceUnit - 1)) + 1);
}

TEST(TaskIdGenerator, The257thIdOfOneSecondRepeatsTheFirst)
{
    KTaskIdGenerator generator(kCreated);
    const quint64 first = draw(generator, kNow);
    quint64 last = 0;
    // The sequence has eight bits: draws 1 to 256 use 0 to 255, and the next starts at 0 again.
    for (int i = 1; i <= 256; ++i)
        last = draw(generator, kNow);
    EXPECT_EQ(last, first);
}

TEST(TaskIdGenerator, GeneratorsCreatedInOtherSecondsDifferInTheNodeBits)
{
    KTaskIdGenerator a(kCreated);
    KTaskIdGenerator b(kCreated + 1);
    const quint64 idA = draw(a, kNow);
    const quint64 idB = draw(b, kNow);
    // The low 16 bits of 1700000000 are 61696, an even number, so adding one flips a single bit.
    EXPECT_EQ(idA ^ idB, quint64(1) << 46) << "only the node part differs, and there by one";
}

TEST(TaskIdGenerator, DefaultGeneratorTakesItsNodeFromTheClock)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    KTaskIdGenerator generator;
    // The second may change during construction, so both readings are accepted.
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const quint64 node = (generator.nextId().toULongLong() >> 46) & 0xffff;
    EXPECT_TRUE(node == (static_cast<quint64>(before) & 0xffff)
        || node == (static_cast<quint64>(after) & 0xffff));
}

} // namespace
