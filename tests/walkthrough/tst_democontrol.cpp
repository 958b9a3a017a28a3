/*
 * Runs a KDemoControl client against a local socket host and checks that a reply arriving after
 * its call gave up is not returned by the following call. The host echoes the "n" of each command,
 * which tells the test whose answer it got. The times must keep their order: the first call waits
 * 200 ms, the reply comes after 600 ms, and the test then pauses for 800 ms.
 */
#include "walkthrough/kdemocontrol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A host that answers each command with {"ok": true, "echo": <its "n">}, the command whose "n"
// is "late" only after the client stopped waiting. It runs on a thread of its own, since the
// client blocks the thread it is called on.
class SlowHost : public QThread
{
public:
    explicit SlowHost(QString path)
        : m_path(std::move(path))
    { }

protected:
    void run() override
    {
        // Created inside run so that the server and its sockets belong to this thread and are
        // served by the event loop that exec starts.
        QLocalServer server;
        server.listen(m_path);
        QObject::connect(&server, &QLocalServer::newConnection, [&server] {
            QLocalSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                // One readyRead can bring several commands or part of one. Only whole lines are
                // taken; the rest stays buffered until more data arrives.
                while (socket->canReadLine()) {
                    const QJsonObject command
                        = QJsonDocument::fromJson(socket->readLine()).object();
                    const QByteArray answer
                        = QJsonDocument(
                              QJsonObject { { QStringLiteral("ok"), true },
                                  { QStringLiteral("echo"), command.value(QLatin1String("n")) } })
                              .toJson(QJsonDocument::Compact)
                        + '\n';
                    const bool late = command.value(QLatin1String("n")) == QLatin1String("late");
                    // With the socket as context, the timer's call is dropped if the socket is
                    // destroyed first.
                    QTimer::singleShot(late ? 600 : 0, socket, [socket, answer] {
                        if (socket->state() == QLocalSocket::ConnectedState)
                            socket->write(answer);
                    });
                }
            });
        });
        // Set after listen, so the test does not connect before the socket exists. It is atomic
        // because the other thread polls it.
        m_ready = true;
        exec();
    }

public:
    QString m_path;
    std::atomic_bool m_ready { false };
};

TEST(DemoControl, AnAnswerThatComesTooLateIsNotTakenForTheNextOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SlowHost host(folder.filePath(QStringLiteral("control.sock")));
    host.start();
    // Waits at most 100 times 20 ms, about 2 seconds.
    for (int i = 0; i < 100 && !host.m_ready; ++i)
        QThread::msleep(20);

    KDemoControl control(host.m_path);
    QString error;
    ASSERT_TRUE(control.connectToHost(5000, &error)) << error.toStdString();
    const QJsonObject late = control.call({ { QStringLiteral("n"), QStringLiteral("late") } }, 200);
    EXPECT_FALSE(late.value(QLatin1String("ok")).toBool());
    // About 1000 ms have passed since the first command by the end of this pause, so the late
    // reply was sent before the next call begins.
    QThread::msleep(800);
    const QJsonObject next
        = control.call({ { QStringLiteral("n"), QStringLiteral("next") } }, 5000);
    EXPECT_EQ(next.value(QLatin1String("echo")).toString(), QStringLiteral("next"));

    // The thread must have finished before the SlowHost object is destroyed.
    host.quit();
    host.wait();
}

} // namespace
