#include "jsbridge/ktaskidgenerator.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

quint64 parsed(const QString& text)
{
    bool ok = false;
    const quint64 id = text.toULongLong(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    EXPECT_EQ(QString::number(id), text) << "plain decimal text";
    return id;
}

// What the source gives and the id that comes of it: the top bit goes, zero is never an id.
struct SourceCase
{
    const char* name;
    std::vector<quint64> draws;
    quint64 id;
};

class FromSource : public ::testing::TestWithParam<SourceCase>
{ };

TEST_P(FromSource, KeepsTheLow63BitsAndNeverAnswersZero)
{
    const std::vector<quint64> draws = GetParam().draws;
    size_t next = 0;
    KTaskIdGenerator generator([&] { return next < draws.size() ? draws[next++] : 0; });
    EXPECT_EQ(parsed(generator.nextId()), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(TaskIdGenerator, FromSource,
    ::testing::Values(SourceCase { "Plain", { 4711 }, 4711 },
        SourceCase { "TopBitDropped", { (quint64(1) << 63) | 5 }, 5 },
        SourceCase { "AllBits", { ~quint64(0) }, (quint64(1) << 63) - 1 },
        SourceCase { "ZeroDrawsAgain", { 0, quint64(1) << 63, 9 }, 9 },
        SourceCase { "BrokenSourceStillEnds", {}, 1 }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Ids made from the clock let a computer that saw one request guess the next task's id; ids of
// the system source have no such neighbours.
TEST(TaskIdGenerator, IdsOfOneMomentShareNoPattern)
{
    KTaskIdGenerator generator;
    QSet<quint64> ids;
    quint64 orBits = 0;
    quint64 andBits = ~quint64(0);
    constexpr int kIds = 64;
    for (int i = 0; i < kIds; ++i) {
        const quint64 id = parsed(generator.nextId());
        EXPECT_LT(id, quint64(1) << 63);
        ids.insert(id);
        orBits |= id;
        andBits &= id;
    }
    EXPECT_EQ(ids.size(), kIds);
    // Each of the 63 bits is set in some id and clear in another (a bit fixed in 64 random ids
    // happens once in 2^63 runs).
    EXPECT_EQ(orBits, (quint64(1) << 63) - 1);
    EXPECT_EQ(andBits, 0u);
}

} // namespace
