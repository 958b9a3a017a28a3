/*
 * Drives a KControlServer through real local sockets: a client writes commands as lines of JSON
 * and reads back one JSON object per line. The fixture registers a command that answers at once
 * and one that answers from a timer, then listens on a socket in a temporary folder and connects
 * one client, so a test body starts with a live connection. Tests write to that client and collect
 * the replies with answers(), or open a fresh client to see whether the server still serves after
 * a connection was lost. The last test uses no socket and reads the state object from a KDemoHost
 * directly.
 */
#include "demohost/kcontrolserver.h"
#include "demohost/kdemohost.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

constexpr int answerTimeoutMs = 10000;

class ControlServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The socket is created inside this folder, so nothing below can work without it. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(m_folder.isValid());
        m_path = QDir(m_folder.path()).filePath(QStringLiteral("control.sock"));
        m_server.addCommand(QStringLiteral("state"),
            [this](const QJsonObject&, const KControlServer::Reply& reply) {
                // Counted before the reply, so a test can see that the command ran even when no
                // client is left to read the answer.
                ++m_stateCalls;
                reply({ { QStringLiteral("ok"), true }, { QStringLiteral("signedIn"), false } });
            });
        // Answers on a later turn of the event loop, as a page's script does.
        m_server.addCommand(
            QStringLiteral("later"), [](const QJsonObject&, const KControlServer::Reply& reply) {
                // The reply is captured by copy, because the handler has returned and its
                // reference parameter is gone by the time the timer fires.
                QTimer::singleShot(50, [reply] {
                    reply({ { QStringLiteral("ok"), true }, { QStringLiteral("late"), true } });
                    // A second reply to the same line. It must not reach the client: as an extra
                    // line it would take the place of the next command's answer.
                    reply({ { QStringLiteral("ok"), false } });
                });
            });
        QString error;
        // Listening comes before the connect, since the client needs an existing socket to reach.
        ASSERT_TRUE(m_server.listen(m_path, &error)) << error.toStdString();
        m_client.connectToServer(m_path);
        ASSERT_TRUE(m_client.waitForConnected(answerTimeoutMs));
    }

    // The next `count` answer lines, parsed.
    QList<QJsonObject> answers(int count)
    {
        QList<QJsonObject> parsed;
        // A dropped connection also ends the wait, so a closed socket gives a short list at once
        // and the caller's size check fails without using up the timeout.
        waitUntil(
            [&] {
                m_buffer += m_client.readAll();
                return m_buffer.count('\n') >= count
                    || m_client.state() != QLocalSocket::ConnectedState;
            },
            answerTimeoutMs);
        // Text that ends in a newline splits into one empty part more than it has lines, hence the
        // check: two answers give three parts and two objects. Lines beyond `count` that arrived
        // together are returned too, which lets the callers' size checks notice a surplus answer.
        // A line that is no JSON object is kept as an empty object.
        for (const QByteArray& line : m_buffer.split('\n')) {
            if (!line.isEmpty())
                parsed.append(QJsonDocument::fromJson(line).object());
        }
        m_buffer.clear();
        return parsed;
    }

    // A new client's answer to one state line.
    QJsonObject stateOfANewClient()
    {
        // A socket of its own shows that the server still accepts connections, whatever became of
        // m_client. If the connect fails, the empty object makes the caller's check of "ok" read
        // false.
        QLocalSocket next;
        next.connectToServer(m_path);
        if (!next.waitForConnected(answerTimeoutMs))
            return {};
        next.write("{\"cmd\":\"state\"}\n");
        QByteArray line;
        // Reads are appended to `line`, so an answer that arrives in pieces is whole before it is
        // parsed.
        waitUntil([&] { return (line += next.readAll()).contains('\n'); }, answerTimeoutMs);
        return QJsonDocument::fromJson(line).object();
    }

    // Declared before the server and the client and so destroyed after them: both sockets are
    // closed before the folder is removed.
    QTemporaryDir m_folder;
    QString m_path;
    // Raised by the server's "state" handler, which is why it is declared ahead of m_server and
    // outlives it.
    int m_stateCalls = 0;
    KControlServer m_server;
    QLocalSocket m_client;
    QByteArray m_buffer;
};

// One line to send and the answer it must get. An empty `error` also matches an answer without
// that member, because a missing value reads as an empty string.
struct Case
{
    const char* name;
    const char* line;
    bool ok;
    const char* error;
};

class ControlServerLines : public ControlServer, public ::testing::WithParamInterface<Case>
{ };

TEST_P(ControlServerLines, AnswersEveryLineWithOneObject)
{
    const Case& c = GetParam();
    // The newline ends the command, so the "Empty" row sends a lone newline and must still be
    // answered.
    m_client.write(QByteArray(c.line) + '\n');
    const QList<QJsonObject> got = answers(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().value(QLatin1String("ok")).toBool(), c.ok);
    EXPECT_EQ(got.first().value(QLatin1String("error")).toString(), QString::fromUtf8(c.error));
}

// Text that is no JSON object is badJson, and that includes the valid array [1,2]. An object whose
// "cmd" is missing, not text or not registered is unknownCommand.
INSTANTIATE_TEST_SUITE_P(Lines, ControlServerLines,
    ::testing::Values(Case { "State", R"({"cmd":"state"})", true, "" },
        Case { "NotJson", "state please", false, "badJson" },
        Case { "Array", "[1,2]", false, "badJson" },
        Case { "CutObject", R"({"cmd":"sta)", false, "badJson" },
        Case { "Empty", "", false, "badJson" },
        Case { "UnknownCommand", R"({"cmd":"format"})", false, "unknownCommand" },
        Case { "NoCommand", R"({"window":"share"})", false, "unknownCommand" },
        Case { "CommandNotText", R"({"cmd":7})", false, "unknownCommand" }),
    CaseName());

// The slow command goes first in a single write. The answers to the other two lines must wait for
// its timer, although neither needs one.
TEST_F(ControlServer, AnswersComeInTheOrderOfTheLinesAndOnlyOnce)
{
    m_client.write("{\"cmd\":\"later\"}\n{\"cmd\":\"state\"}\nnonsense\n");
    const QList<QJsonObject> got = answers(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(got[0].value(QLatin1String("late")).toBool());
    EXPECT_TRUE(got[1].value(QLatin1String("ok")).toBool());
    EXPECT_FALSE(got[1].contains(QLatin1String("late")));
    EXPECT_EQ(got[2].value(QLatin1String("error")).toString(), QStringLiteral("badJson"));
}

TEST_F(ControlServer, LineOverTheBoundClosesTheConnectionAndOthersAreStillServed)
{
    // No newline is sent, so the length alone, one byte past the bound, has to close the
    // connection.
    m_client.write(QByteArray(KControlServer::maxLineBytes + 1, 'x'));
    CAT_TRY_ASSERT(m_client.state() == QLocalSocket::UnconnectedState, answerTimeoutMs);

    EXPECT_TRUE(stateOfANewClient().value(QLatin1String("ok")).toBool());
}

// Clients that ask and hang up without reading: the answer's write finds the client gone, and
// the connection is forgotten in the middle of answering it.
TEST_F(ControlServer, ClientsThatHangUpWithoutReadingLeaveTheServerServing)
{
    constexpr int clients = 200;
    for (int i = 0; i < clients; ++i) {
        QLocalSocket client;
        client.connectToServer(m_path);
        ASSERT_TRUE(client.waitForConnected(answerTimeoutMs)) << "client " << i;
        client.write("{\"cmd\":\"state\"}\n{\"cmd\":\"state\"}\n{\"cmd\":\"state\"}\n");
        ASSERT_TRUE(client.waitForBytesWritten(answerTimeoutMs)) << "client " << i;
        // Read before the hang-up, so the wait below ends only when a state command has run after
        // this point.
        const int before = m_stateCalls;
        client.abort();
        CAT_TRY_ASSERT(m_stateCalls > before, answerTimeoutMs);
    }
    // The fixture's own client counts as a connection too and has to go before the count can reach
    // zero.
    m_client.abort();
    CAT_TRY_ASSERT(m_server.connectionCount() == 0, answerTimeoutMs);
    EXPECT_TRUE(stateOfANewClient().value(QLatin1String("ok")).toBool());
}

TEST_F(ControlServer, SocketIsTheOwnersAlone)
{
    const QFileInfo info(m_path);
    EXPECT_EQ(info.permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther),
        QFileDevice::Permissions());
}

// A second host given the same path (a leftover of an earlier run still alive, or a slip in a
// script) must not take the socket from the host that serves it.
TEST_F(ControlServer, ALiveHostsSocketIsNotTakenOver)
{
    KControlServer second;
    QString error;
    // The fixture's server already listens on this path. The attempt has to fail with a reason,
    // and the connection made before it must go on being answered.
    EXPECT_FALSE(second.listen(m_path, &error));
    EXPECT_THAT(error.toStdString(), ::testing::HasSubstr("already answers"));
    m_client.write("{\"cmd\":\"state\"}\n");
    const QList<QJsonObject> replies = answers(1);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies.first().value(QLatin1String("ok")).toBool())
        << "the first host still serves";
}

// The state a host answers before anyone signed in, without the module's pages.
TEST(DemoHostState, NobodySignedInHasEveryMemberEmpty)
{
    KDemoOptions options;
    options.cloudUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
    KDemoHost host(options);
    const QJsonObject state = host.state();
    EXPECT_TRUE(state.value(QLatin1String("ok")).toBool());
    // The default of true makes a missing member fail, so "signedIn" has to be present and false.
    // The "x" for the account works the same way.
    EXPECT_FALSE(state.value(QLatin1String("signedIn")).toBool(true));
    EXPECT_EQ(state.value(QLatin1String("account")).toString(QStringLiteral("x")), QString());
    EXPECT_TRUE(state.value(QLatin1String("files")).isArray());
    EXPECT_FALSE(state.value(QLatin1String("share")).toBool(true));
    EXPECT_FALSE(state.value(QLatin1String("bubble")).toBool(true));
    EXPECT_TRUE(state.value(QLatin1String("opened")).isArray());
    // isNull() is false for a missing member, so this asks for an explicit JSON null.
    EXPECT_TRUE(state.value(QLatin1String("cloudDiskSelected")).isNull());
    EXPECT_TRUE(state.value(QLatin1String("startPage")).isNull());
    EXPECT_TRUE(state.value(QLatin1String("transferHelper")).isArray());
}

} // namespace
