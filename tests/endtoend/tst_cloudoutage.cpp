#include "kendtoendtest.h"
#include "support/waituntil.h"

#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

// The cloud stops after the sender has shared the file and before the receiver has fetched it:
// the receiver is told it could not fetch and may try again, the sender is told and may cancel,
// and nobody is left waiting without an end.
namespace {

// The name of an nftables table of the world's own, in a computer's namespace.
const QString kHoldTable = QStringLiteral("cate2ehold");

// Runs an nftables script in the namespace.
bool nft(const QString& netns, const QString& script, QString* error)
{
    QProcess tool;
    tool.start(QStringLiteral("ip"),
        { QStringLiteral("netns"), QStringLiteral("exec"), netns, QStringLiteral("nft"),
            QStringLiteral("-f"), QStringLiteral("-") });
    tool.write(script.toUtf8());
    tool.closeWriteChannel();
    if (tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0)
        return true;
    tool.kill();
    tool.waitForFinished(5000);
    *error = QStringLiteral("nft %1: %2")
                 .arg(script, QString::fromUtf8(tool.readAllStandardError()).trimmed());
    return false;
}

// Packets from the computer to the cloud are held back (dropped, so that its TCP sends them
// again later) until released: what the computer sends the cloud meanwhile reaches it only
// after whatever happens to the cloud in between.
bool holdTrafficToCloud(const KEndToEndWorld::Computer& computer, const QUrl& cloud, QString* error)
{
    return nft(computer.netns,
        QStringLiteral("table inet %1 {\n chain out {\n  type filter hook output priority 0;\n"
                       "  ip daddr %2 tcp dport %3 drop\n }\n}\n")
            .arg(kHoldTable, cloud.host())
            .arg(cloud.port()),
        error);
}

void releaseTrafficToCloud(const KEndToEndWorld::Computer& computer)
{
    QString error;
    nft(computer.netns, QStringLiteral("delete table inet %1\n").arg(kHoldTable), &error);
}

struct KOutageCase
{
    const char* name;
    // After both were told: B tries again once the cloud is back, or else A cancels while it
    // is still down.
    bool receiverRetries;
};

void PrintTo(const KOutageCase& param, std::ostream* out)
{
    *out << param.name;
}

const KOutageCase kOutageCases[] = {
    { "TheReceiverRetriesOnceTheCloudIsBack", true },
    { "TheSenderCancelsWhileItIsDown", false },
};

class CloudStopsDuringATransfer : public KEndToEndTest,
                                  public ::testing::WithParamInterface<KOutageCase>
{
protected:
    void TearDown() override
    {
        releaseTrafficToCloud(receiver());
        if (s_world && !world().isCloudRunning()) {
            QString error;
            EXPECT_TRUE(world().startCloudAgain(&error)) << error.toStdString();
        }
        KEndToEndTest::TearDown();
    }

    bool clickIn(
        KEndToEndWorld::Computer& computer, const QString& window, const QString& elementScript)
    {
        return computer.control
                   ->eval(window,
                       QStringLiteral("(function () { var b = %1; if (!b || b.disabled) return "
                                      "false; setTimeout(function () { b.click(); }, 0); return "
                                      "true; })()")
                           .arg(elementScript))
                   .toBool()
            || fail(QStringLiteral("cannot click ") + elementScript);
    }

    QString inRow(const QString& selector) const
    {
        return QStringLiteral("(function () { var r = %1; return r && r.querySelector('%2'); })()")
            .arg(receiverRow(), selector);
    }

    static QString inNewestCard(const QString& selector)
    {
        return QStringLiteral("(function () { var c = document.querySelector('.task');"
                              " return c && c.querySelector('%1'); })()")
            .arg(selector);
    }
};

TEST_P(CloudStopsDuringATransfer, BothAreToldAndNeitherWaitsForever)
{
    const int copiesBefore = receivedCopies();
    ASSERT_GE(copiesBefore, 0) << "B's host lists its files";
    requestReachesTheReceiver(kDocument);
    if (HasFatalFailure())
        return;
    const QUrl cloud(world().cloudUrl());
    ASSERT_TRUE(walk().step(
        QStringLiteral("B accepts; A shares the file; the cloud stops before B fetches it"),
        [&] {
            QString error;
            // What B asks the cloud from now on arrives after the cloud is gone.
            if (!holdTrafficToCloud(receiver(), cloud, &error))
                return fail(error);
            if (!walk().accept() || !walk().waitSenderState(QStringLiteral("sent")))
                return fail(walk().lastError());
            world().stopCloud();
            releaseTrafficToCloud(receiver());
            return true;
        },
        QStringLiteral("cloud-stopped")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("B sees the file could not be fetched and can try again"),
        [&] {
            return (walk().waitReceiverState(QStringLiteral("failed")) || fail(walk().lastError()))
                && (waitUntil(
                        [&] {
                            return inBubble(inNewestCard(QStringLiteral(".retry"))
                                + QStringLiteral(" !== null"))
                                .toBool();
                        },
                        kStepTimeoutMs)
                    || fail(QStringLiteral("B's card offers no Try again")));
        },
        QStringLiteral("receiver-could-not-fetch")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A is told B has not received it yet and can cancel"),
        [&] {
            return (walk().waitSenderState(QStringLiteral("notreceived"))
                       || fail(walk().lastError()))
                && (inShare(inRow(QStringLiteral(".cancel")) + QStringLiteral(" !== null")).toBool()
                    || fail(QStringLiteral("A's row offers no Cancel")));
        },
        QStringLiteral("sender-told")))
        << why();
    if (GetParam().receiverRetries) {
        ASSERT_TRUE(walk().step(
            QStringLiteral("the cloud is back; B tries again and gets the file"),
            [&] {
                QString error;
                return (world().startCloudAgain(&error) || fail(error))
                    && clickIn(receiver(), QStringLiteral("bubble"),
                        inNewestCard(QStringLiteral(".retry")))
                    && (walk().waitReceiverState(QStringLiteral("received"))
                        || fail(walk().lastError()));
            },
            QStringLiteral("retried")))
            << why();
        ASSERT_TRUE(walk().step(
            QStringLiteral("A sees the file was received"),
            [&] { return walk().waitSenderState(QStringLiteral("finished")); },
            QStringLiteral("retried-finished")))
            << walk().lastError().toStdString();
        EXPECT_EQ(receivedCopies(), copiesBefore + 1) << "B's account got the copy";
        return;
    }
    ASSERT_TRUE(walk().step(
        QStringLiteral("A cancels while the cloud is still down"),
        [&] {
            return clickIn(sender(), QStringLiteral("share"), inRow(QStringLiteral(".cancel")))
                && (walk().waitSenderState(QStringLiteral("cancelled"))
                    || fail(walk().lastError()));
        },
        QStringLiteral("cancelled-while-down")))
        << why();
    // The withdrawal goes over the LAN, which the outage leaves alone: B stops offering to fetch
    // what is no longer shared.
    EXPECT_TRUE(walk().step(
        QStringLiteral("B sees the transfer withdrawn"),
        [&] {
            return walk().waitReceiverState(QStringLiteral("cancelled"))
                || fail(walk().lastError()
                    + (inBubble(
                           inNewestCard(QStringLiteral(".retry")) + QStringLiteral(" !== null"))
                                .toBool()
                            ? QStringLiteral(", and it still offers Try again")
                            : QString()));
        },
        QStringLiteral("receiver-withdrawn")))
        << why();
}

INSTANTIATE_TEST_SUITE_P(Endings, CloudStopsDuringATransfer, ::testing::ValuesIn(kOutageCases),
    [](const ::testing::TestParamInfo<KOutageCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
