/*
 * Exercises KCloudClient over HTTP on loopback, mostly against one server process shared by the
 * suite; the last two tests use a closed port and a small local server instead. Client calls
 * report through callbacks, so a test starts a call, lets the callback fill a std::optional and
 * waits until that holds a value or the time is up. An empty error text means success, otherwise
 * it is a short code such as unauthorized. Signing in comes first where a call needs a session,
 * because the client keeps the token for later calls.
 */
#include "cloudserverprocess.h"
#include "demohost/kcloudclient.h"
#include "support/waituntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int answerTimeoutMs = 30000;

// One cloud server for the suite: starting it hashes passwords, which takes a while under ASan.
class CloudClient : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Held by a static pointer, since the fixture object is created anew for each test while
        // the server has to outlast them. A failed start is just recorded here; SetUp turns it
        // into a failure of the tests.
        server = new CloudServerProcess;
        if (!server->start({ QStringLiteral("a:Alice:pw1"), QStringLiteral("b:Bob:pw2") })) {
            // Read before the delete, because the stderr text is fetched from the process object.
            startError = server->errors();
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(server, nullptr)
            << "the cloud server did not start: " << startError.toStdString();
        ASSERT_TRUE(m_folder.isValid());
    }

    // Signs the client in and says whether that worked.
    static bool signIn(KCloudClient& client, const QString& account, const QString& password)
    {
        // Tells three states apart: no value means no answer yet, an empty text success, and other
        // text the failure.
        std::optional<QString> error;
        client.signIn(account, password,
            [&error](const QString& why, const KCloudClient::SignIn&) { error = why; });
        return waitUntil([&error] { return error.has_value(); }, answerTimeoutMs)
            && error->isEmpty();
    }
    static QString listError(KCloudClient& client, QList<KCloudFile>* files = nullptr)
    {
        std::optional<QString> error;
        client.listFiles([&error, files](const QString& why, const QList<KCloudFile>& listed) {
            error = why;
            if (files)
                *files = listed;
        });
        // A timeout gives a text of its own, so a missing answer cannot be mistaken for success,
        // which is the empty string.
        if (!waitUntil([&error] { return error.has_value(); }, answerTimeoutMs))
            return QStringLiteral("no answer");
        return *error;
    }
    // The file name is fixed, so a second call in the same test overwrites the first file. An
    // empty path reports that the file could not be opened or written in full.
    QString writeLocal(const QByteArray& content)
    {
        const QString path = QDir(m_folder.path()).filePath(QStringLiteral("local.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }
    static std::optional<KCloudFile> upload(
        KCloudClient& client, const QString& path, const QString& name)
    {
        std::optional<QString> error;
        KCloudFile uploaded;
        client.upload(path, name, [&](const QString& why, const KCloudFile& file) {
            error = why;
            uploaded = file;
        });
        // The wait has to be tested first: after a timeout error holds no value and must not be
        // dereferenced.
        if (!waitUntil([&error] { return error.has_value(); }, answerTimeoutMs)
            || !error->isEmpty())
            return std::nullopt;
        return uploaded;
    }

    static CloudServerProcess* server;
    static QString startError;
    QTemporaryDir m_folder;
};

CloudServerProcess* CloudClient::server = nullptr;
QString CloudClient::startError;

TEST_F(CloudClient, SignInKeepsTheTokenAndTheAccountsName)
{
    KCloudClient client(server->url());
    std::optional<QString> error;
    KCloudClient::SignIn result;
    client.signIn(QStringLiteral("a"), QStringLiteral("pw1"),
        [&](const QString& why, const KCloudClient::SignIn& signIn) {
            error = why;
            result = signIn;
        });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    EXPECT_TRUE(error->isEmpty()) << error->toStdString();
    EXPECT_EQ(result.name, QStringLiteral("Alice"));
    EXPECT_EQ(result.token.size(), 64);
    EXPECT_EQ(client.token(), result.token);
}

TEST_F(CloudClient, WrongPasswordIsBadCredentialsAndKeepsNoToken)
{
    KCloudClient client(server->url());
    std::optional<QString> error;
    client.signIn(QStringLiteral("a"), QStringLiteral("wrong"),
        [&error](const QString& why, const KCloudClient::SignIn&) { error = why; });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    EXPECT_EQ(*error, QStringLiteral("badCredentials"));
    EXPECT_TRUE(client.token().isEmpty());
}

TEST_F(CloudClient, ListWithoutASignInIsUnauthorized)
{
    KCloudClient client(server->url());
    EXPECT_EQ(listError(client), QStringLiteral("unauthorized"));
}

TEST_F(CloudClient, SignOutEndsTheSession)
{
    KCloudClient client(server->url());
    ASSERT_TRUE(signIn(client, QStringLiteral("b"), QStringLiteral("pw2")));
    // Copied before the sign-out, so that the same token can be presented to the server again
    // below.
    const QString token = client.token();
    std::optional<QString> error;
    client.signOut([&error](const QString& why) { error = why; });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    EXPECT_TRUE(error->isEmpty()) << error->toStdString();
    // The old token is dead on the server, not only forgotten here.
    client.setToken(token);
    EXPECT_EQ(listError(client), QStringLiteral("unauthorized"));
}

TEST_F(CloudClient, HostileNameIsListedAsGivenAndDownloadsUnderASafeName)
{
    KCloudClient client(server->url());
    ASSERT_TRUE(signIn(client, QStringLiteral("a"), QStringLiteral("pw1")));
    const QByteArray content("line one\nline two\n");
    const QString name = QStringLiteral("../../evil <b>name</b>.txt");
    const std::optional<KCloudFile> uploaded = upload(client, writeLocal(content), name);
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(uploaded->fname, name);

    QList<KCloudFile> files;
    ASSERT_EQ(listError(client, &files), QString());
    // Searched by id, because account a also uploads in other tests on the shared server and the
    // list may hold their files.
    const auto listed = std::find_if(files.cbegin(), files.cend(),
        [&](const KCloudFile& file) { return file.id == uploaded->id; });
    ASSERT_NE(listed, files.cend());
    EXPECT_EQ(listed->fname, name);
    EXPECT_EQ(listed->fsize, content.size());

    // Two levels below the temporary folder that do not exist yet. The test does not create them
    // and so depends on download doing it.
    const QString folder = QDir(m_folder.path()).filePath(QStringLiteral("downloads/1"));
    std::optional<QString> error;
    QString path;
    client.download(uploaded->id, folder, QStringLiteral("fallback"),
        [&](const QString& why, const QString& written, const QString&) {
            error = why;
            path = written;
        });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    ASSERT_TRUE(error->isEmpty()) << error->toStdString();
    // Slashes become underscores and the leading dots are dropped: ../../evil turns into _.._evil,
    // and the slash in the closing b tag is replaced too. The later dots and the angle brackets
    // stay.
    EXPECT_EQ(path, QDir(folder).filePath(QStringLiteral("_.._evil <b>name<_b>.txt")));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), content);
    // Hidden files are counted too, so a partial file left beside the finished one would be
    // noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The document window shows this hash instead of reading the whole file again; the content
// spans many network chunks, so every chunk must be hashed once and in order.
TEST_F(CloudClient, DownloadReportsTheSha256OfTheSavedContent)
{
    KCloudClient client(server->url());
    ASSERT_TRUE(signIn(client, QStringLiteral("a"), QStringLiteral("pw1")));
    QByteArray content;
    content.reserve((3 << 20) + 17);
    // A fixed seed gives the same bytes in each run. The quint32 product wraps modulo 2^32, which
    // is well defined for unsigned types, and the top byte is used because the low bits of such a
    // generator repeat quickly. The content has 3145745 bytes; the extra 17 keep it from being a
    // multiple of a power-of-two chunk size.
    quint32 seed = 12345;
    while (content.size() < (3 << 20) + 17) {
        seed = seed * 1103515245u + 12345u;
        content.append(char(seed >> 24));
    }
    const std::optional<KCloudFile> uploaded
        = upload(client, writeLocal(content), QStringLiteral("big.bin"));
    ASSERT_TRUE(uploaded.has_value());

    const QString folder = QDir(m_folder.path()).filePath(QStringLiteral("downloads/2"));
    std::optional<QString> error;
    QString path;
    QString sha256;
    client.download(uploaded->id, folder, QStringLiteral("fallback"),
        [&](const QString& why, const QString& written, const QString& hash) {
            error = why;
            path = written;
            sha256 = hash;
        });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    ASSERT_TRUE(error->isEmpty()) << error->toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QCryptographicHash fileHash(QCryptographicHash::Sha256);
    ASSERT_TRUE(fileHash.addData(&written));
    // This comparison ties the reported hash to the file on disk, the next one to the bytes that
    // were uploaded, so a change on the way up or down would show.
    EXPECT_EQ(sha256, QString::fromLatin1(fileHash.result().toHex()));
    EXPECT_EQ(sha256,
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
}

TEST_F(CloudClient, AnotherAccountsFileIsNotFoundAndWritesNothing)
{
    KCloudClient owner(server->url());
    ASSERT_TRUE(signIn(owner, QStringLiteral("a"), QStringLiteral("pw1")));
    const std::optional<KCloudFile> uploaded
        = upload(owner, writeLocal("private"), QStringLiteral("private.txt"));
    ASSERT_TRUE(uploaded.has_value());

    KCloudClient other(server->url());
    ASSERT_TRUE(signIn(other, QStringLiteral("b"), QStringLiteral("pw2")));
    const QString folder = QDir(m_folder.path()).filePath(QStringLiteral("other"));
    std::optional<QString> error;
    // The id exists, but under account a. The expected answer is notFound, not a code that tells b
    // the file is there.
    other.download(uploaded->id, folder, QStringLiteral("x"),
        [&error](const QString& why, const QString&, const QString&) { error = why; });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    EXPECT_EQ(*error, QStringLiteral("notFound"));
    // Also holds when the folder was not created, since entryList of a missing folder is empty.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CloudClient, TransferHelperOfANewAccountIsEmpty)
{
    KCloudClient client(server->url());
    ASSERT_TRUE(signIn(client, QStringLiteral("b"), QStringLiteral("pw2")));
    std::optional<QString> error;
    // Starts with one item, so that the empty list below proves that the callback replaced it.
    QList<KTransferHelperItem> items { KTransferHelperItem() };
    client.listTransferHelper([&](const QString& why, const QList<KTransferHelperItem>& listed) {
        error = why;
        items = listed;
    });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    EXPECT_TRUE(error->isEmpty()) << error->toStdString();
    EXPECT_TRUE(items.isEmpty());
}

TEST(CloudClientFailures, NobodyListeningIsANetworkError)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // The system picked a free port for the probe. Once it is closed nothing accepts connections
    // there, so the client fails while connecting and gets no HTTP status.
    probe.close();
    KCloudClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    std::optional<QString> error;
    client.signIn(QStringLiteral("a"), QStringLiteral("pw"),
        [&error](const QString& why, const KCloudClient::SignIn&) { error = why; });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    EXPECT_EQ(*error, QStringLiteral("network"));
}

TEST(CloudClientFailures, AnswerOverTheBoundIsRefused)
{
    // A server that announces more than a JSON answer may hold, and keeps sending.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // This server shares the test's thread, so its handlers run while the wait below processes
    // events. It answers as soon as request bytes arrive, without parsing them.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // One byte above the limit is the smallest length that has to be refused.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(KCloudClient::maxJsonBytes + 1) + "\r\n\r\n");
            socket->write(QByteArray(64 * 1024, ' '));
        });
    });
    KCloudClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
    // This server does not look at the token, so its text is arbitrary and no sign-in is needed.
    client.setToken(QStringLiteral("t"));
    std::optional<QString> error;
    client.listFiles([&error](const QString& why, const QList<KCloudFile>&) { error = why; });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    EXPECT_EQ(*error, QStringLiteral("tooLarge"));
}

} // namespace
