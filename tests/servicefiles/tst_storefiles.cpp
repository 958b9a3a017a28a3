/*
 * Damages or starves the two files of an offline store, the snapshot offline.json and the journal
 * offline.journal, and checks what a later load still finds. A test adds messages through add(),
 * lets the store go out of scope and opens the folder again with openStore(), so the counts
 * compared after that come from disk and not from memory. A load may itself write: a torn last
 * line in the journal makes it write a new snapshot, which the tests use to force one.
 */
#include "cloudservice/softbus/kofflinestore.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/tmpfsfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

constexpr qint64 startMs = qint64(1700000000000);

Json::Value msgOf(int contentBytes)
{
    Json::Value body(Json::objectValue);
    body["action"] = "act.recv";
    body["content"] = std::string(size_t(contentBytes), 'x');
    Json::Value msg(Json::objectValue);
    msg["body"] = body;
    return msg;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

QStringList damagedCopies(const QString& folder)
{
    // Sorted by name; SetAsideCopiesAreBounded takes the last one as the newest.
    return QDir(folder).entryList(
        { QStringLiteral("offline.json.damaged-*") }, QDir::Files, QDir::Name);
}

std::unique_ptr<KOfflineStore> openStore(const QString& folder)
{
    auto store = std::make_unique<KOfflineStore>(
        QDir(folder).filePath(QStringLiteral("offline.json")), KOfflineStore::Limits {});
    store->load(startMs);
    return store;
}

bool add(KOfflineStore& store, bool inbox, quint64 n, int contentBytes)
{
    // The device is picked by n modulo 16, so 17 goes to dev-1 just as 1 does, while 4 is the one
    // message for dev-4 in the snapshot tests. A false result means the store did not take the
    // message.
    if (!inbox)
        return store.hold(
            { QStringLiteral("dev-%1").arg(n % 16), n, startMs, msgOf(contentBytes) });
    KOfflineStore::Received received { 0, QStringLiteral("dev-%1").arg(n % 16),
        QStringLiteral("alice"), startMs, msgOf(contentBytes) };
    return store.receive(received);
}

int countOf(const KOfflineStore& store, bool inbox)
{
    return inbox ? store.inbox(QStringLiteral("alice")).size() : store.heldCount();
}

// The disk fills while the journal outgrows its first snapshot: the snapshot cannot be written
// beside a journal of 1 MiB in 1400 KiB of room. Once there is room again, the next start
// compacts.
struct FullDiskCase
{
    const char* name;
    bool inbox;
};

void PrintTo(const FullDiskCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoreFullDiskTest : public ::testing::TestWithParam<FullDiskCase>
{ };

const FullDiskCase fullDiskCases[] = { { "Receives", true }, { "Holds", false } };

TEST_P(StoreFullDiskTest, EveryAcknowledgedMessageSurvivesACompactionThatDidNotFit)
{
    const FullDiskCase& c = GetParam();
    TmpfsFolder disk(3000);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    ASSERT_TRUE(disk.leaveRoom(1400 * 1024));
    constexpr int contentBytes = 15000;
    // 1400 KiB are 1433600 bytes, which have room for at most 95 contents of 15000, so a refusal
    // must come well before 200.
    constexpr int maxMessages = 200; // more than 1400 KiB hold
    LogCapture log;
    int accepted = 0;
    {
        auto store = openStore(disk.path());
        // Stops at the first refusal, so accepted counts just the messages the store said it took.
        for (int i = 0; i < maxMessages && add(*store, c.inbox, quint64(i + 1), contentBytes); ++i)
            ++accepted;
        ASSERT_LT(accepted, maxMessages) << "the disk never filled";
        EXPECT_EQ(countOf(*store, c.inbox), accepted);
    }
    // 1048576 / 15000 is 69 in whole numbers, so at least 70 messages were taken: 1050000 bytes of
    // content, more than the 1 MiB of journal that makes a compaction due.
    ASSERT_GT(accepted, 1024 * 1024 / contentBytes) << "no compaction was due";
    EXPECT_FALSE(
        log.texts(QStringLiteral("service.store")).filter(QStringLiteral("not saved")).isEmpty())
        << log.texts(QStringLiteral("service.store")).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(disk.filePath(QStringLiteral("offline.json.tmp"))));

    // From here on the log holds just what the reloads say, so the last check is about lines they
    // could not read.
    log.clear();
    EXPECT_EQ(countOf(*openStore(disk.path()), c.inbox), accepted);

    disk.removeFiller();
    auto reloaded = openStore(disk.path());
    EXPECT_EQ(reloaded->snapshotWrites(), 1);
    EXPECT_EQ(countOf(*reloaded, c.inbox), accepted);
    EXPECT_EQ(QFileInfo(disk.filePath(QStringLiteral("offline.journal"))).size(), 0);
    // The journal is empty now, so this count rests on the snapshot alone.
    EXPECT_EQ(countOf(*openStore(disk.path()), c.inbox), accepted);
    EXPECT_TRUE(log.texts(QStringLiteral("service.store"))
                    .filter(QStringLiteral("does not read"))
                    .isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreFullDiskTest, ::testing::ValuesIn(fullDiskCases), CaseName());

// A snapshot of three held messages, and a journal of one more after it.
class StoreDamagedSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        {
            // The inner scope ends the store before its journal is changed from outside.
            auto store = openStore(m_dir.path());
            for (quint64 n = 1; n <= 3; ++n)
                ASSERT_TRUE(add(*store, false, n, 16));
        }
        // A torn last line makes the next load write the snapshot and empty the journal.
        ASSERT_TRUE(writeAll(journalPath(), QByteArrayLiteral("{\"op\":"), QIODevice::Append));
        {
            auto store = openStore(m_dir.path());
            // Without this snapshot all the messages would sit in the journal, and damaging
            // offline.json would prove nothing.
            ASSERT_EQ(store->snapshotWrites(), 1);
            ASSERT_TRUE(add(*store, false, 4, 16));
        }
        m_snapshot = readAll(snapshotPath());
        ASSERT_FALSE(m_snapshot.isEmpty());
    }

    QString snapshotPath() const { return m_dir.filePath(QStringLiteral("offline.json")); }
    QString journalPath() const { return m_dir.filePath(QStringLiteral("offline.journal")); }

    QTemporaryDir m_dir;
    QByteArray m_snapshot;
};

struct SnapshotDamage
{
    const char* name;
    int keptBytes; // of the good snapshot; -1 for garbage instead
};

void PrintTo(const SnapshotDamage& c, std::ostream* os)
{
    *os << c.name;
}

// The base is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class StoreSnapshotDamageTest : public StoreDamagedSnapshotTest,
                                public ::testing::WithParamInterface<SnapshotDamage>
{ };

const SnapshotDamage snapshotDamages[] = {
    { "CutOff", 40 },
    { "Empty", 0 },
    { "Garbage", -1 },
};

TEST_P(StoreSnapshotDamageTest, IsSetAsideAndTheJournalStillReplays)
{
    const SnapshotDamage& c = GetParam();
    // The literal is in two parts because a hex escape takes in every hex digit that follows:
    // written as one, the E would become part of the escape.
    const QByteArray damaged = c.keptBytes < 0 ? QByteArrayLiteral("\x7f"
                                                                   "ELF garbage")
                                               : m_snapshot.left(c.keptBytes);
    ASSERT_TRUE(writeAll(snapshotPath(), damaged, QIODevice::WriteOnly | QIODevice::Truncate));

    LogCapture log;
    {
        auto store = openStore(m_dir.path());
        ASSERT_EQ(store->heldFor(QStringLiteral("dev-4")).size(), 1) << "the journal's change";
        // Writing the next snapshot must not touch the copy.
        ASSERT_TRUE(writeAll(journalPath(), QByteArrayLiteral("{\"op\":"), QIODevice::Append));
    }
    EXPECT_EQ(openStore(m_dir.path())->heldFor(QStringLiteral("dev-4")).size(), 1);
    const QStringList copies = damagedCopies(m_dir.path());
    // Two loads but one copy: the second must find a good snapshot and set nothing aside.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readAll(m_dir.filePath(copies.first())), damaged);
    EXPECT_EQ(
        log.texts(QStringLiteral("service.store")).filter(QStringLiteral("set aside")).size(), 1)
        << log.texts(QStringLiteral("service.store")).join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreSnapshotDamageTest, ::testing::ValuesIn(snapshotDamages), CaseName());

TEST_F(StoreDamagedSnapshotTest, SetAsideCopiesAreBounded)
{
    // Rounds 0 to 6 each leave a bad snapshot with its own text. Keeping all would make seven
    // copies; four may stay, and the last must hold the text of round 6.
    constexpr int rounds = 7;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(writeAll(snapshotPath(),
            QByteArrayLiteral("garbage %1").replace("%1", QByteArray::number(i)),
            QIODevice::WriteOnly | QIODevice::Truncate));
        openStore(m_dir.path());
    }
    const QStringList copies = damagedCopies(m_dir.path());
    ASSERT_EQ(copies.size(), 4);
    EXPECT_EQ(readAll(m_dir.filePath(copies.last())), QByteArrayLiteral("garbage 6"))
        << "the newest are kept";
}

TEST_F(StoreDamagedSnapshotTest, EntriesThatDoNotReadAreDroppedWithALogLine)
{
    // A snapshot that reads, of a kind this version does not take in one entry: without the
    // check sum that a change made on disk would break.
    QByteArray edited = QString::fromLatin1(m_snapshot)
                            .remove(QRegularExpression(QStringLiteral(",\"crc\":\"[0-9a-f]{8}\"")))
                            .toLatin1();
    // A number where a string belongs is still valid JSON, so the file parses as a whole and just
    // this one entry is refused.
    edited.replace("\"device\":\"dev-2\"", "\"device\":7");
    ASSERT_NE(edited, m_snapshot);
    ASSERT_TRUE(writeAll(snapshotPath(), edited, QIODevice::WriteOnly | QIODevice::Truncate));
    LogCapture log;
    auto store = openStore(m_dir.path());
    // Four messages less the edited one: dev-1 and dev-3 from the snapshot, dev-4 from the
    // journal.
    EXPECT_EQ(store->heldCount(), 3);
    EXPECT_EQ(log.texts(QStringLiteral("service.store"))
                  .filter(QStringLiteral("dropped 1 entries that do not read"))
                  .size(),
        1);
}

} // namespace
