/*
 * Plays file transfers between two demo hosts, A sending and B receiving, and checks how they end:
 * accepted, declined, cancelled or expired. The tests drive both sides through walk(), and a later
 * step builds on the state an earlier one left. Outcomes are also read from the hosts' state over
 * their control sockets, from the pages, from the history and cloud databases and from the
 * programs' logs. Effects that may arrive late are polled up to a time limit, since a single look
 * could come too early.
 */
#include "kendtoendtest.h"
#include "support/waituntil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Reads the file through the hash piece by piece and gives 64 lowercase hex digits, or an empty
// string when the file cannot be opened or read.
QString sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// The rows a query of the sqlite3 tool prints, one per line.
QStringList sqliteRows(const QString& database, const QString& query)
{
    QProcess sqlite;
    // The programs still have these databases in use while a test reads them; -readonly keeps the
    // query from changing anything.
    sqlite.start(QStringLiteral("sqlite3"), { QStringLiteral("-readonly"), database, query });
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0) {
        // A query that fails is recorded as a test failure here, so callers need not tell an
        // unreadable database from one without rows.
        ADD_FAILURE() << "sqlite3 cannot read " << database.toStdString() << ": "
                      << sqlite.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(sqlite.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Rows of the module's history table as "<type> <device name>".
QStringList historyRows(const QString& database)
{
    return sqliteRows(database,
        QStringLiteral("SELECT msg_type || ' ' || device_name FROM msg_record_table ORDER BY "
                       "msg_time;"));
}

// A text as the history table keeps it: the module stores texts ready for LIKE patterns.
QString storedText(QString text)
{
    // The backslash has to be doubled first: done last, it would also double the ones added for %
    // and _. So a_b becomes a\_b, and a\b becomes a\\b.
    return text.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("%"), QLatin1String("\\%"))
        .replace(QLatin1String("_"), QLatin1String("\\_"));
}

class EndToEnd : public KEndToEndTest
{ };

// Follows one accepted transfer to its end, then uses the other actions of B's card on the same
// copy, and last looks for the transfer in both histories.
TEST_F(EndToEnd, TheReceiverAcceptsOpensTheFileAndBothKeepTheirHistory)
{
    ASSERT_TRUE(walk().runWholeTransfer(kDocument, s_original)) << walk().lastError().toStdString();

    const QJsonObject state = receiver().control->state();
    // This snapshot of the copy supplies the id that the later steps compare with freshly read
    // states.
    const QJsonObject copy = fileNamed(state, kDocument);
    ASSERT_FALSE(copy.isEmpty()) << "the copy is in B's account";
    EXPECT_EQ(copy.value(QLatin1String("receivedFrom")).toString(), sender().accountName);
    const QJsonArray opened = state.value(QLatin1String("opened")).toArray();
    ASSERT_FALSE(opened.isEmpty());
    // Both ids are turned into integers, so the comparison does not depend on how JSON carried
    // them.
    EXPECT_EQ(opened.last().toObject().value(QLatin1String("fileId")).toVariant().toLongLong(),
        copy.value(QLatin1String("id")).toVariant().toLongLong());
    // Equal hashes show that what B opened has the same bytes as the file A started from, not just
    // the same name.
    EXPECT_EQ(sha256Of(opened.last().toObject().value(QLatin1String("path")).toString()),
        sha256Of(s_original));

    // The other actions of the received file reach B's host.
    ASSERT_TRUE(walk().step(
        QStringLiteral("B shows the file in its cloud"),
        [&] {
            clickInBubble(QStringLiteral("open-location"));
            return waitUntil(
                [&] {
                    // The state is fetched anew on each poll; the selection must be this very
                    // copy, so another selected file does not end the wait.
                    return receiver().control->state().value(QLatin1String("cloudDiskSelected"))
                        == copy.value(QLatin1String("id"));
                },
                kStepTimeoutMs);
        },
        QStringLiteral("cloud-disk")));
    ASSERT_TRUE(walk().step(
        QStringLiteral("B shows its received files"),
        [&] {
            clickInBubble(QStringLiteral("received-files"));
            return waitUntil(
                [&] {
                    return receiver()
                               .control->state()
                               .value(QLatin1String("startPage"))
                               .toObject()
                               .value(QLatin1String("fileName"))
                               .toString()
                        == kDocument;
                },
                kStepTimeoutMs);
        },
        QStringLiteral("received-files")));
    ASSERT_TRUE(walk().step(
        QStringLiteral("B hands the file to its transfer helper"),
        [&] {
            clickInBubble(QStringLiteral("transfer-helper"));
            return waitUntil(
                [&] {
                    const QJsonArray items = receiver()
                                                 .control->state()
                                                 .value(QLatin1String("transferHelper"))
                                                 .toArray();
                    // An empty list means the helper has nothing yet, so the wait goes on. Only
                    // the last item counts, which keeps older entries from passing for this one.
                    return !items.isEmpty()
                        && items.last().toObject().value(QLatin1String("fileId"))
                        == copy.value(QLatin1String("id"));
                },
                kStepTimeoutMs);
        },
        QStringLiteral("transfer-helper")));

    // contains compares whole rows, so the device name must be escaped just as it is stored. A's
    // row carries type 1 and names B's device; B's row below carries type 2 and names A's.
    CAT_TRY_EXPECT(historyRows(sender().historyDatabase())
                       .contains(QStringLiteral("1 ") + storedText(kReceiverDevice)),
        kStepTimeoutMs)
        << historyRows(sender().historyDatabase()).join(QLatin1Char('|')).toStdString();
    CAT_TRY_EXPECT(historyRows(receiver().historyDatabase())
                       .contains(QStringLiteral("2 ") + storedText(kSenderDevice)),
        kStepTimeoutMs)
        << historyRows(receiver().historyDatabase()).join(QLatin1Char('|')).toStdString();
}

TEST_F(EndToEnd, ADeclinedRequestTellsTheSender)
{
    requestReachesTheReceiver(kDocument);
    // The answer is given on B and awaited on A, so the step passes only once the refusal has
    // crossed between the computers.
    ASSERT_TRUE(walk().step(
        QStringLiteral("B declines"),
        [&] { return walk().reject() && walk().waitSenderState(QStringLiteral("rejected")); },
        QStringLiteral("declined")));
    EXPECT_EQ(walk().receiverState(), QString()) << "the declined card is gone";
}

TEST_F(EndToEnd, ARequestCancelledBeforeTheAnswerIsWithdrawnOnBothSides)
{
    requestReachesTheReceiver(kDocument);
    // Here the direction is reversed: A withdraws, and B's card has to change without anyone
    // touching it.
    ASSERT_TRUE(walk().step(
        QStringLiteral("A cancels before B answers"),
        [&] { return walk().cancel() && walk().waitReceiverState(QStringLiteral("cancelled")); },
        QStringLiteral("cancelled")));
    EXPECT_EQ(walk().senderState(), QStringLiteral("cancelled"));
}

TEST_F(EndToEnd, ARequestNobodyAnswersTimesOutOnBothSides)
{
    requestReachesTheReceiver(kDocument);
    // The request's own lifetime in milliseconds plus the usual allowance for a step; a lifetime
    // of 5 s and an allowance of 20000 ms would give 25000 ms.
    const int timeoutMs = kSendTimeoutSeconds * 1000 + kStepTimeoutMs;
    ASSERT_TRUE(walk().step(
        QStringLiteral("nobody answers: the request expires on B"),
        [&] { return walk().waitReceiverState(QStringLiteral("expired"), timeoutMs); },
        QStringLiteral("request-expired")));
    // A is checked separately because B's card expiring does not show that the sender stopped
    // waiting too.
    ASSERT_TRUE(walk().step(
        QStringLiteral("A gives up waiting"),
        [&] { return walk().waitSenderState(QStringLiteral("timedout"), timeoutMs); },
        QStringLiteral("timed-out")));
}

// A share id is as good as the file to whoever reads it, a password as good as the account.
TEST_F(EndToEnd, NoLogOfAnyProgramHoldsAShareIdOrAPassword)
{
    requestReachesTheReceiver(kDocument);
    // Bringing the request to an end first means the logs searched below also cover the cancelling
    // on both sides.
    ASSERT_TRUE(walk().step(
        QStringLiteral("A cancels"),
        [&] { return walk().cancel() && walk().waitReceiverState(QStringLiteral("cancelled")); },
        QStringLiteral("cancelled-for-logs")));

    QStringList secrets
        = sqliteRows(s_world->cloudDatabase(), QStringLiteral("SELECT cid FROM shares;"));
    // Checked before the passwords are added, since they would make the list non-empty even
    // without a share id to search for.
    ASSERT_FALSE(secrets.isEmpty()) << "the request made a share";
    secrets << sender().password << receiver().password;
    for (const QPair<QString, QString>& log : s_world->logs()) {
        for (const QString& secret : qAsConst(secrets)) {
            EXPECT_FALSE(log.second.contains(secret))
                << log.first.toStdString() << " holds a secret: "
                << log.second.mid(qMax(0, log.second.indexOf(secret) - 200), 200).toStdString();
        }
        // Tokens are not known here by value, so the search is for the scheme word that precedes
        // one in an Authorization header, in any case.
        EXPECT_FALSE(log.second.contains(QLatin1String("Bearer "), Qt::CaseInsensitive))
            << log.first.toStdString() << " holds a token";
    }
}

TEST_F(EndToEnd, HostileDeviceAndFileNamesReachBothPagesAsPlainText)
{
    requestReachesTheReceiver(kHostileDocument);
    // Counts elements inside the places that show names. A name inserted as text adds none, while
    // one parsed as HTML would add its img, script or b.
    const QString markupInShare
        = QStringLiteral("document.querySelectorAll('#devices img, #devices script, #devices b, "
                         "#fileName img, #fileName script, #fileName b').length");
    // The fallback of -1 makes an answer that is not a number fail, where the default of 0 would
    // look like success.
    EXPECT_EQ(sender().control->eval(QStringLiteral("share"), markupInShare).toInt(-1), 0);
    // The full name must come back unchanged, which also rules out a page that merely strips the
    // markup.
    EXPECT_EQ(sender().control->eval(QStringLiteral("share"),
                  QStringLiteral("document.querySelector('#fileName').textContent")),
        QJsonValue(kHostileDocument));
    EXPECT_EQ(receiver()
                  .control
                  ->eval(QStringLiteral("bubble"),
                      QStringLiteral("document.querySelectorAll('.task img, .task script').length"))
                  .toInt(-1),
        0);
    // The first card is the newest one, here that of the request just made.
    EXPECT_EQ(receiver().control->eval(QStringLiteral("bubble"),
                  QStringLiteral("(function () { var c = document.querySelectorAll('.task');"
                                 " return c[0].querySelector('.device-name').textContent; })()")),
        QJsonValue(kSenderDevice));
    EXPECT_EQ(receiver().control->eval(QStringLiteral("bubble"),
                  QStringLiteral("(function () { var c = document.querySelectorAll('.task');"
                                 " return c[0].querySelector('.file-name').textContent; })()")),
        QJsonValue(kHostileDocument));
    for (KEndToEndWorld::Computer* computer : { &sender(), &receiver() }) {
        const QString window
            = computer == &sender() ? QStringLiteral("share") : QStringLiteral("bubble");
        // typeof yields the string "undefined" for a global nobody set, without throwing, so the
        // page gives a definite answer to compare.
        EXPECT_EQ(computer->control->eval(window, QStringLiteral("typeof window.__pwned")),
            QJsonValue(QStringLiteral("undefined")))
            << "no script of a name ran on computer " << computer->label.toStdString();
    }
    // Answering the request leaves none pending when the test ends, and shows that the card's
    // buttons still work beside such names.
    ASSERT_TRUE(walk().step(
        QStringLiteral("B declines"),
        [&] { return walk().reject() && walk().waitSenderState(QStringLiteral("rejected")); },
        QStringLiteral("hostile-declined")));
}

} // namespace
