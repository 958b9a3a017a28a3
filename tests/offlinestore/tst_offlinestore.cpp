#include "cloudservice/softbus/kofflinestore.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace JsonFields = SoftBus::Protocol::JsonFields;

namespace {

// The default for creation, receipt and load time alike, so an entry made with the defaults has
// age zero when a store is opened with the defaults. The hand-written file in
// FileOfTheEarlierFormatAloneLoads carries the same number and so does not expire on loading
// either.
constexpr qint64 startMs = qint64(1700000000000);
constexpr qint64 dayMs = qint64(24) * 3600 * 1000;
// dump() asks for these devices and users alone. A test that compares dumps has to use names from
// these lists: an entry under another name would be absent from both sides, and its loss would not
// show.
const QStringList devices { QStringLiteral("dev-a"), QStringLiteral("dev-b"),
    QStringLiteral("dev-c") };
const QStringList users { QStringLiteral("alice"), QStringLiteral("bob") };

// contentBytes is the length of the content string only. The written message is some forty bytes
// longer because of the keys, the action and the punctuation, which matters wherever a limit is
// given in bytes.
Json::Value msgOf(const QString& action, int contentBytes = 16)
{
    Json::Value body(Json::objectValue);
    body["action"] = action.toStdString();
    body["content"] = std::string(size_t(contentBytes), 'x');
    Json::Value msg(Json::objectValue);
    msg["body"] = body;
    return msg;
}

KOfflineStore::Held heldOf(
    const QString& device, quint64 clientId, qint64 createdMs = startMs, int contentBytes = 16)
{
    return { device, clientId, createdMs, msgOf(QStringLiteral("act.send"), contentBytes) };
}

// The id is left at 0 here. receive() takes the record by reference and fills in the id it
// assigned, which is why callers keep the record in a variable and read msgId from it afterwards.
KOfflineStore::Received receivedOf(
    const QString& peer, const QString& user, qint64 receivedMs = startMs, int contentBytes = 16)
{
    return { 0, peer, user, receivedMs, msgOf(QStringLiteral("act.recv"), contentBytes) };
}

// A file that cannot be opened reads as empty, so a caller that needs the contents has to check
// for that itself.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed, and so flushed, when this returns; a store opened next reads the new bytes.
// QFile takes Append as writing too, so callers can pass that mode alone.
bool writeAll(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// Everything the store holds for the peers and users the tests use, in the order it answers.
std::string dump(const KOfflineStore& store)
{
    // Ids, times and whole messages go into the text, and entries are not sorted here. A reload
    // that lost, altered or reordered something therefore gives a different string.
    std::string out;
    for (const QString& device : devices) {
        for (const KOfflineStore::Held& held : store.heldFor(device))
            out += "held " + held.deviceId.toStdString() + " " + std::to_string(held.clientId) + " "
                + std::to_string(held.createdMs) + " " + JsonFields::writeCompact(held.msg) + "\n";
    }
    for (const QString& user : users) {
        for (const KOfflineStore::Received& received : store.inbox(user))
            out += "inbox " + std::to_string(received.msgId) + " " + received.peerId.toStdString()
                + " " + received.userId.toStdString() + " " + std::to_string(received.receivedMs)
                + " " + JsonFields::writeCompact(received.msg) + "\n";
    }
    return out;
}

class OfflineStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString snapshotPath() const { return m_dir.filePath(QStringLiteral("offline.json")); }
    QString journalPath() const { return m_dir.filePath(QStringLiteral("offline.journal")); }

    // Loading is a separate step after construction, and nowMs is the time the load works with.
    // The paths stay the same within a test, so a second call sees what the first store left on
    // disk.
    std::unique_ptr<KOfflineStore> open(
        KOfflineStore::Limits limits = {}, qint64 nowMs = startMs) const
    {
        auto store = std::make_unique<KOfflineStore>(snapshotPath(), limits);
        store->load(nowMs);
        return store;
    }

    // A few changes of every kind: two held, one released, three received, one removed.
    static void change(KOfflineStore& store)
    {
        // A failed ASSERT leaves only this function, not the test that called it. On success dev-a
        // still holds 12 and dev-b holds 13, alice keeps message 2 and bob message 3. Message 1
        // was given out and removed, so the next id is 4; several tests rely on these numbers.
        ASSERT_TRUE(store.hold(heldOf(QStringLiteral("dev-a"), 11)));
        ASSERT_TRUE(store.hold(heldOf(QStringLiteral("dev-a"), 12)));
        ASSERT_TRUE(store.hold(heldOf(QStringLiteral("dev-b"), 13)));
        store.release(QStringLiteral("dev-a"), 11);
        KOfflineStore::Received first
            = receivedOf(QStringLiteral("dev-b"), QStringLiteral("alice"));
        KOfflineStore::Received second
            = receivedOf(QStringLiteral("dev-c"), QStringLiteral("alice"));
        KOfflineStore::Received third = receivedOf(QStringLiteral("dev-c"), QStringLiteral("bob"));
        ASSERT_TRUE(store.receive(first));
        ASSERT_TRUE(store.receive(second));
        ASSERT_TRUE(store.receive(third));
        ASSERT_EQ(store.remove(QStringLiteral("alice"), { first.msgId }), 1);
    }

    QTemporaryDir m_dir;
};

TEST_F(OfflineStoreTest, EveryKindOfChangeSurvivesAReload)
{
    std::string before;
    {
        auto store = open();
        change(*store);
        before = dump(*store);
    }
    // Without this check the comparison below could not tell which file had brought the state
    // back.
    EXPECT_TRUE(QFileInfo::exists(journalPath()));
    auto reloaded = open();
    EXPECT_EQ(dump(*reloaded), before);
    EXPECT_EQ(reloaded->heldCount(), 2);

    // Two messages are left in the inboxes after one was removed, so an id derived from their
    // count would repeat 3. The counter itself has to survive, which the expected 4 shows.
    KOfflineStore::Received next = receivedOf(QStringLiteral("dev-b"), QStringLiteral("bob"));
    ASSERT_TRUE(reloaded->receive(next));
    EXPECT_EQ(next.msgId, 4u) << "ids are not given twice, also after a reload";
}

TEST_F(OfflineStoreTest, ChangesAreJournalledNotRewrittenWhole)
{
    auto store = open();
    change(*store);
    // change() makes eight changes: three holds, a release, three receives and a removal. That is
    // too little to trigger a snapshot, so the journal alone carries them.
    EXPECT_EQ(store->snapshotWrites(), 0);
    EXPECT_FALSE(QFileInfo::exists(snapshotPath()));
}

TEST_F(OfflineStoreTest, OldJournalBesideANewerSnapshotReplaysToTheSameState)
{
    std::string state;
    {
        auto store = open();
        change(*store);
        state = dump(*store);
    }
    // Read after the store is gone and before the journal is damaged, so this is a complete
    // journal of all the changes.
    const QByteArray oldJournal = readAll(journalPath());
    ASSERT_FALSE(oldJournal.isEmpty());
    // A damaged journal makes the next load write a snapshot and start the journal afresh; the
    // old journal put back beside that snapshot is what a crash between the two leaves.
    ASSERT_TRUE(writeAll(journalPath(), QByteArrayLiteral("{\"op\":\"hol"), QIODevice::Append));
    {
        // The cut-off line appended above triggers the rewrite during load, hence exactly one
        // snapshot write although this store is not changed.
        auto compacted = open();
        ASSERT_EQ(compacted->snapshotWrites(), 1);
        ASSERT_EQ(dump(*compacted), state);
    }
    ASSERT_EQ(QFileInfo(journalPath()).size(), 0);
    // Each change in this journal is already contained in the snapshot. Replaying it must not
    // double the held messages, bring back the released 11 or the removed message 1, or give old
    // messages new ids.
    ASSERT_TRUE(writeAll(journalPath(), oldJournal, QIODevice::WriteOnly | QIODevice::Truncate));

    auto replayed = open();
    EXPECT_EQ(dump(*replayed), state);
    KOfflineStore::Received next = receivedOf(QStringLiteral("dev-b"), QStringLiteral("bob"));
    ASSERT_TRUE(replayed->receive(next));
    // The replay goes over three receives whose ids the snapshot has already counted; the counter
    // must still stand at 4 and not move on to 7.
    EXPECT_EQ(next.msgId, 4u);
}

TEST_F(OfflineStoreTest, ExpiryIsNotUndoneByAReload)
{
    std::string kept;
    {
        auto store = open();
        ASSERT_TRUE(store->hold(heldOf(QStringLiteral("dev-a"), 1, startMs)));
        ASSERT_TRUE(store->hold(heldOf(QStringLiteral("dev-a"), 2, startMs + 2 * dayMs)));
        KOfflineStore::Received old = receivedOf(QStringLiteral("dev-b"), QStringLiteral("alice"));
        KOfflineStore::Received young
            = receivedOf(QStringLiteral("dev-b"), QStringLiteral("alice"), startMs + 2 * dayMs);
        ASSERT_TRUE(store->receive(old));
        ASSERT_TRUE(store->receive(young));
        // At day 8 the first entry of each kind is 8 days old and the second, made on day 2, is 6
        // days old. With the default limits the older one goes and the younger one stays.
        ASSERT_TRUE(store->expire(startMs + 8 * dayMs));
        ASSERT_EQ(store->heldCount(), 1);
        ASSERT_EQ(store->inbox(QStringLiteral("alice")).size(), 1);
        kept = dump(*store);
    }
    // Loaded with a clock at which nothing has expired yet: what went must stay gone.
    auto reloaded = open({}, startMs);
    EXPECT_EQ(dump(*reloaded), kept);
}

TEST_F(OfflineStoreTest, WhatExpiredBeforeALoadIsGoneAtTheNextOne)
{
    {
        auto store = open();
        ASSERT_TRUE(store->hold(heldOf(QStringLiteral("dev-a"), 1, startMs)));
    }
    // The temporary store is destroyed at the end of this statement, before the next one opens the
    // files. The second load uses the early clock, at which the message would be valid again, so
    // it finds none only if the first load recorded the expiry on disk.
    EXPECT_EQ(open({}, startMs + 8 * dayMs)->heldCount(), 0);
    EXPECT_EQ(open({}, startMs)->heldCount(), 0);
}

TEST_F(OfflineStoreTest, FileOfTheEarlierFormatAloneLoads)
{
    // The counter says 7 while the highest id in the inbox is 6. The message received below must
    // get 7, and the reload at the end must combine this snapshot with the journal entry for it.
    const QByteArray earlier = QByteArrayLiteral(
        "{\"nextMsgId\":7,"
        "\"outbox\":[{\"device\":\"dev-a\",\"clientId\":5,\"created\":1700000000000,"
        "\"msg\":{\"body\":{\"action\":\"act.send\"}}}],"
        "\"inbox\":[{\"msgId\":6,\"peer\":\"dev-b\",\"user\":\"alice\",\"received\":1700000000000,"
        "\"msg\":{\"body\":{\"action\":\"act.recv\"},\"msg_id\":6}}]}");
    ASSERT_TRUE(writeAll(snapshotPath(), earlier, QIODevice::WriteOnly));
    ASSERT_FALSE(QFileInfo::exists(journalPath()));

    std::string loaded;
    {
        auto store = open();
        ASSERT_EQ(store->heldFor(QStringLiteral("dev-a")).size(), 1);
        EXPECT_EQ(store->heldFor(QStringLiteral("dev-a")).first().clientId, 5u);
        ASSERT_EQ(store->inbox(QStringLiteral("alice"), QStringLiteral("act.recv")).size(), 1);
        EXPECT_EQ(store->inbox(QStringLiteral("alice")).first().msgId, 6u);
        KOfflineStore::Received next = receivedOf(QStringLiteral("dev-b"), QStringLiteral("bob"));
        ASSERT_TRUE(store->receive(next));
        EXPECT_EQ(next.msgId, 7u);
        loaded = dump(*store);
    }
    EXPECT_EQ(dump(*open()), loaded);
}

// What a journal holds after its good lines, and what a load makes of it.
struct DamageCase
{
    const char* name;
    QByteArray appended; // after the lines of change()
    const char* logged;
    quint64 releasedAfterTheDamage = 0; // a good line after the bad one releases dev-a's
};

// GoogleTest finds this overload by argument type and uses it to print the parameter. Without it,
// failures would show the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfflineJournalDamageTest : public OfflineStoreTest,
                                 public ::testing::WithParamInterface<DamageCase>
{ };

const DamageCase damageCases[] = {
    { "CutOffLine", QByteArrayLiteral("{\"op\":\"release\",\"devi"), "torn last line" },
    // Written, but not yet answered: its line feed goes out in the same write.
    { "WholeLineWithoutItsLineFeed",
        QByteArrayLiteral("{\"op\":\"release\",\"device\":\"dev-a\",\"clientId\":12}"),
        "torn last line" },
    { "UnreadableLastLine", QByteArrayLiteral("\x01\x02garbage\n"), "torn last line" },
    { "UnknownChangeLast", QByteArrayLiteral("{\"op\":\"rename\"}\n"), "torn last line" },
    { "UnreadableLineInTheMiddle",
        QByteArrayLiteral("garbage\n{\"op\":\"release\",\"device\":\"dev-a\",\"clientId\":12}\n"),
        "skipped line 9", 12 },
    { "UnknownChangeInTheMiddle",
        QByteArrayLiteral("{\"op\":\"rename\"}\n{\"op\":\"release\",\"device\":\"dev-a\","
                          "\"clientId\":12}\n"),
        "skipped line 9", 12 },
};

TEST_P(OfflineJournalDamageTest, LoadKeepsTheGoodLinesAndLaterChangesStick)
{
    const DamageCase& c = GetParam();
    std::string good;
    {
        auto store = open();
        change(*store);
        good = dump(*store);
    }
    ASSERT_TRUE(writeAll(journalPath(), c.appended, QIODevice::Append));
    if (c.releasedAfterTheDamage != 0) {
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        KOfflineStore expected(scratch.filePath(QStringLiteral("offline.json")), {});
        expected.load(startMs);
        change(expected);
        expected.release(QStringLiteral("dev-a"), c.releasedAfterTheDamage);
        good = dump(expected);
    }

    LogCapture log;
    {
        auto damaged = open();
        EXPECT_EQ(dump(*damaged), good) << "only the damaged line is left out";
        ASSERT_TRUE(damaged->hold(heldOf(QStringLiteral("dev-c"), 21)));
        good = dump(*damaged);
    }
    const QStringList texts = log.texts(QStringLiteral("service.store"));
    EXPECT_TRUE(texts.filter(QString::fromLatin1(c.logged)).size() == 1)
        << texts.join(QLatin1Char('\n')).toStdString();
    // The change after the damage must not end up behind it, where no replay reaches.
    EXPECT_EQ(dump(*open()), good);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineJournalDamageTest, ::testing::ValuesIn(damageCases), CaseName());

// A byte changed on disk that leaves the record readable JSON: without the record's sum it
// would be taken as it now reads, a message from a device that does not exist or with words
// its sender never wrote.
struct ChangedByteCase
{
    const char* name;
    bool inSnapshot;
    QByteArray from; // the bytes of the record of bob's message, and what they become
    QByteArray to;
};

void PrintTo(const ChangedByteCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfflineStoreChangedByteTest : public OfflineStoreTest,
                                    public ::testing::WithParamInterface<ChangedByteCase>
{ };

const ChangedByteCase changedByteCases[] = {
    { "ZeroByteInTheSendersDevice", false, QByteArrayLiteral("\"peer\":\"dev-c\""),
        QByteArrayLiteral("\"peer\":\"dev-\0\"") },
    { "DigitOfTheTimeInTheJournal", false, QByteArrayLiteral("1700000000000"),
        QByteArrayLiteral("1700000000009") },
    { "LetterOfTheTextInTheSnapshot", true, QByteArrayLiteral("act.recv"),
        QByteArrayLiteral("act.recw") },
};

TEST_P(OfflineStoreChangedByteTest, RecordWhoseBytesChangedIsLeftOutNotHanded)
{
    const ChangedByteCase& c = GetParam();
    {
        auto store = open();
        change(*store);
    }
    if (c.inSnapshot) {
        // A torn line makes the next load write everything into the snapshot.
        ASSERT_TRUE(writeAll(journalPath(), QByteArrayLiteral("{\"op\":"), QIODevice::Append));
        open();
        ASSERT_EQ(QFileInfo(journalPath()).size(), 0);
    }
    const QString path = c.inSnapshot ? snapshotPath() : journalPath();
    QByteArray bytes = readAll(path);
    // bob's message is the last one received, in the last record that holds the text.
    const int at = bytes.lastIndexOf(c.from);
    ASSERT_GE(at, 0) << bytes.toStdString();
    bytes.replace(at, c.from.size(), c.to);
    ASSERT_TRUE(writeAll(path, bytes, QIODevice::WriteOnly | QIODevice::Truncate));

    LogCapture log;
    auto damaged = open();
    EXPECT_TRUE(damaged->inbox(QStringLiteral("bob")).isEmpty()) << dump(*damaged);
    if (!c.inSnapshot) {
        EXPECT_EQ(damaged->inbox(QStringLiteral("alice")).size(), 1)
            << "the records around it still count";
        EXPECT_EQ(damaged->heldFor(QStringLiteral("dev-b")).size(), 1);
    }
    const QStringList texts = log.texts(QStringLiteral("service.store"));
    EXPECT_EQ(
        texts.filter(QString::fromLatin1(c.inSnapshot ? "set aside" : "skipped line")).size(), 1)
        << texts.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineStoreChangedByteTest, ::testing::ValuesIn(changedByteCases), CaseName());

// One queue filled from the peers named, one letter each, against small bounds; the messages
// are 1000 bytes of content, so a bound of "n and a half" messages takes n.
struct BoundCase
{
    const char* name;
    bool inbox; // receive, else hold
    int maxPerPeer;
    int maxTotal;
    double bytesPerPeerInMessages;
    double totalBytesInMessages;
    const char* peers;
    const char* accepted; // '+' taken, '-' refused, one per peer letter
    const char* acceptedAfterReload; // the same peers once more, in a reloaded store
};

// In OutboxCountPerPeer two messages to a fit, the third is refused and b still has room: "++-+".
// After a reload a is full and b holds one of two, so the same peers give "---+". Bounds a case
// does not test are set to 100, far beyond its few messages. The half messages in the byte bounds
// leave slack, so a few bytes more or less per message do not change the outcome.
const BoundCase boundCases[] = {
    { "OutboxCountPerPeer", false, 2, 100, 100, 100, "aaab", "++-+", "---+" },
    { "OutboxCountInAll", false, 100, 3, 100, 100, "abcab", "+++--", "-----" },
    { "OutboxBytesPerPeer", false, 100, 100, 2.5, 100, "aaabb", "++-++", "-----" },
    { "OutboxBytesInAll", false, 100, 100, 100, 3.5, "abcab", "+++--", "-----" },
    { "InboxCountPerPeer", true, 2, 100, 100, 100, "aaab", "++-+", "---+" },
    { "InboxCountInAll", true, 100, 3, 100, 100, "abcab", "+++--", "-----" },
    { "InboxBytesPerPeer", true, 100, 100, 2.5, 100, "aaabb", "++-++", "-----" },
    { "InboxBytesInAll", true, 100, 100, 100, 3.5, "abcab", "+++--", "-----" },
    { "InboxBytesPerPeerCountOnlyThatPeer", true, 100, 100, 1.5, 100, "ab", "++", "--" },
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfflineStoreBoundTest : public OfflineStoreTest,
                              public ::testing::WithParamInterface<BoundCase>
{
protected:
    static constexpr int contentBytes = 1000;

    // About 1040 bytes, so a bound of 2.5 messages is about 2600: two fit and a third does not.
    // The size also holds for held messages, since "act.send" and "act.recv" are equally long.
    static qint64 messageBytes()
    {
        return qint64(
            JsonFields::writeCompact(msgOf(QStringLiteral("act.recv"), contentBytes)).size());
    }

    static KOfflineStore::Limits limitsOf(const BoundCase& c)
    {
        KOfflineStore::Limits limits;
        limits.maxPerPeer = c.maxPerPeer;
        limits.maxTotal = c.maxTotal;
        limits.maxBytesPerPeer = qint64(c.bytesPerPeerInMessages * double(messageBytes()));
        limits.maxTotalBytes = qint64(c.totalBytesInMessages * double(messageBytes()));
        return limits;
    }

    static bool add(KOfflineStore& store, bool inbox, char peer, quint64 clientId)
    {
        const QString device = QStringLiteral("dev-") + QLatin1Char(peer);
        if (!inbox)
            return store.hold(heldOf(device, clientId, startMs, contentBytes));
        // All messages go to the same user, so the per-peer bounds can only tell them apart by
        // sender.
        KOfflineStore::Received received
            = receivedOf(device, QStringLiteral("alice"), startMs, contentBytes);
        return store.receive(received);
    }

    // Client ids count up from firstClientId + 1, also over refused messages. The received
    // messages do not use them.
    static std::string fill(KOfflineStore& store, const BoundCase& c, quint64 firstClientId = 0)
    {
        std::string accepted;
        quint64 clientId = 0;
        for (const char* peer = c.peers; *peer; ++peer)
            accepted += add(store, c.inbox, *peer, firstClientId + ++clientId) ? '+' : '-';
        return accepted;
    }
};

TEST_P(OfflineStoreBoundTest, RefusesBeyondEachBound)
{
    const BoundCase& c = GetParam();
    auto store = open(limitsOf(c));
    EXPECT_EQ(fill(*store, c), c.accepted);
}

TEST_P(OfflineStoreBoundTest, WhatAReloadBringsBackCountsAgainstTheBounds)
{
    const BoundCase& c = GetParam();
    {
        auto store = open(limitsOf(c));
        ASSERT_EQ(fill(*store, c), c.accepted);
    }
    auto reloaded = open(limitsOf(c));
    // Starting at 101 keeps the client ids apart from those already held, so each message offered
    // is a new one and is judged by the bounds alone.
    EXPECT_EQ(fill(*reloaded, c, 100), c.acceptedAfterReload);
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineStoreBoundTest, ::testing::ValuesIn(boundCases), CaseName());

TEST_F(OfflineStoreTest, ReleasingMakesRoomUnderTheByteBound)
{
    KOfflineStore::Limits limits;
    limits.maxBytesPerPeer = 3000;
    auto store = open(limits);
    // With its keys the message takes a little over 2000 bytes. One fits into 3000 and two do not,
    // so the last hold succeeds only if release() gives the bytes back.
    ASSERT_TRUE(store->hold(heldOf(QStringLiteral("dev-a"), 1, startMs, 2000)));
    ASSERT_FALSE(store->hold(heldOf(QStringLiteral("dev-a"), 2, startMs, 2000)));
    store->release(QStringLiteral("dev-a"), 1);
    EXPECT_TRUE(store->hold(heldOf(QStringLiteral("dev-a"), 2, startMs, 2000)));
}

// Stores 1024 messages of about 15 KB, some 15 MB, 64 from each of 16 peers. Rewriting the whole
// state at each receive would write hundreds of times that amount. The default limits must admit
// all of it, or the receives below are refused.
TEST_F(OfflineStoreTest, FloodOfReceivesWritesInProportionToWhatItStores)
{
    constexpr int peers = 16;
    constexpr int perPeer = 64;
    constexpr int contentBytes = 15000;
    qint64 messageBytes = 0;
    {
        auto store = open();
        for (int i = 0; i < peers * perPeer; ++i) {
            KOfflineStore::Received received = receivedOf(QStringLiteral("dev-%1").arg(i % peers),
                QStringLiteral("alice"), startMs, contentBytes);
            ASSERT_TRUE(store->receive(received)) << "message " << i;
            // Measured after receive(), which has write access to the record, so the sum reflects
            // the message as the store left it.
            messageBytes += qint64(JsonFields::writeCompact(received.msg).size());
        }
        // The snapshot is rewritten only as the journal outgrows it: a handful of times, each
        // about twice as large as the one before.
        EXPECT_LE(store->snapshotWrites(), 8);
        EXPECT_LE(store->bytesWritten(), 4 * messageBytes);
    }
    // Measured once the store is closed. The factor allows for a snapshot and a journal that
    // partly hold the same messages.
    const qint64 onDisk = QFileInfo(snapshotPath()).size() + QFileInfo(journalPath()).size();
    EXPECT_LE(onDisk, 3 * messageBytes);
    EXPECT_EQ(open()->inbox(QStringLiteral("alice")).size(), peers * perPeer);
}

// Where a reload finds what was taken: the journal alone, or a snapshot written since.
struct TakenCase
{
    const char* name;
    bool compacted;
};

void PrintTo(const TakenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfflineStoreTakenTest : public OfflineStoreTest,
                              public ::testing::WithParamInterface<TakenCase>
{ };

const TakenCase takenCases[] = { { "FromTheJournal", false }, { "FromTheSnapshot", true } };

TEST_P(OfflineStoreTakenTest, TheNewestTakenMessagesAreRememberedAcrossAReload)
{
    KOfflineStore::Limits limits;
    limits.maxTaken = 3;
    {
        auto store = open(limits);
        for (quint64 clientId = 1; clientId <= 5; ++clientId)
            store->noteTaken(QStringLiteral("dev-a"), clientId);
        store->noteTaken(QStringLiteral("dev-a"), 5);
    }
    if (GetParam().compacted) {
        ASSERT_TRUE(writeAll(journalPath(), QByteArrayLiteral("{\"op\":"), QIODevice::Append));
        ASSERT_EQ(open(limits)->snapshotWrites(), 1);
        ASSERT_EQ(QFileInfo(journalPath()).size(), 0);
    }
    auto reloaded = open(limits);
    std::string taken;
    for (quint64 clientId = 1; clientId <= 5; ++clientId)
        taken += reloaded->wasTaken(QStringLiteral("dev-a"), clientId) ? '+' : '-';
    EXPECT_EQ(taken, "--+++");
    EXPECT_FALSE(reloaded->wasTaken(QStringLiteral("dev-b"), 5)) << "the sender counts too";
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineStoreTakenTest, ::testing::ValuesIn(takenCases), CaseName());

} // namespace
