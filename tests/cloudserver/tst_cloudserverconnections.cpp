#include "cloudserverfixture.h"

#include "testcertificates.h"

#include "support/casename.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr int kCap = 8;
// More slow connections from one address than the server has workers.
constexpr int kSlowClients = 5 * kCap;

// A client at 127.0.0.2 (the tests' own requests come from 127.0.0.1) that opens a request and
// then sends one more byte of it whenever asked, never finishing its headers (or, over TLS, its
// first handshake record).
class SlowClient
{
public:
    SlowClient(int port, bool tls)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source {};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
            m_closed = true;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_closed
            || ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            m_closed = true;
        // A handshake record announcing 16 KiB that never come, or a header line never ended.
        const std::string start
            = tls ? std::string("\x16\x03\x01\x3f\xff", 5) : "GET /api/health HTTP/1.1\r\nX-Slow: ";
        send(start);
    }
    ~SlowClient() { ::close(m_socket); }
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    void send(const std::string& bytes)
    {
        if (!m_closed && ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
            m_closed = true;
    }
    // Sends a byte and notes whether the server has hung up meanwhile.
    bool trickleAndCheck()
    {
        send("a");
        pollfd entry { m_socket, POLLIN, 0 };
        char byte = 0;
        if (!m_closed && ::poll(&entry, 1, 0) > 0 && ::recv(m_socket, &byte, 1, MSG_DONTWAIT) <= 0)
            m_closed = true;
        return m_closed;
    }
    bool closed() const { return m_closed; }

private:
    int m_socket = -1;
    bool m_closed = false;
};

struct TransportCase
{
    const char* name;
    bool tls;
    friend void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerSlowClients : public CloudServerFixture,
                               public ::testing::WithParamInterface<TransportCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().tls) {
            TestCertificates certificates;
            ASSERT_TRUE(certificates.make(dataDir()));
            m_caPath = certificates.caPath;
            m_certPath = certificates.certPath;
            m_keyPath = certificates.keyPath;
        }
        m_configure = [this](KCloudServerOptions& options) {
            options.connectionsPerAddress = kCap;
            options.headerSeconds = m_headerSeconds;
        };
        CloudServerFixture::SetUp();
    }
    void restartWithHeaderSeconds(int seconds)
    {
        stopServer();
        m_headerSeconds = seconds;
        startServer();
    }
    // Trickles a byte to each client every 50 ms until done() or the bound.
    template<class Done>
    void trickle(std::vector<std::unique_ptr<SlowClient>>& clients, Done done, int rounds)
    {
        for (int round = 0; round < rounds && !done(); ++round) {
            for (auto& slow : clients)
                slow->trickleAndCheck();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    static int closedCount(const std::vector<std::unique_ptr<SlowClient>>& clients)
    {
        return static_cast<int>(std::count_if(
            clients.begin(), clients.end(), [](const auto& slow) { return slow->closed(); }));
    }

    int m_headerSeconds = 300;
};

TEST_P(CloudServerSlowClients, CannotKeepHealthFromAnsweringOthers)
{
    std::vector<std::unique_ptr<SlowClient>> clients;
    for (int i = 0; i < kSlowClients; ++i)
        clients.push_back(std::make_unique<SlowClient>(m_server->port(), GetParam().tls));
    // Those over the cap are turned away at once; the others keep trickling meanwhile.
    trickle(
        clients, [&] { return closedCount(clients) >= kSlowClients - kCap; }, 600);
    EXPECT_EQ(closedCount(clients), kSlowClients - kCap);

    std::atomic<bool> answered { false };
    std::thread trickler([&] {
        trickle(
            clients, [&] { return answered.load(); }, 1200);
    });
    auto http = client();
    http->set_read_timeout(20, 0);
    const auto result = http->Get("/api/health");
    answered = true;
    trickler.join();
    ASSERT_TRUE(result) << "health did not answer while slow clients held their connections";
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(closedCount(clients), kSlowClients - kCap)
        << "those let in are still open: no deadline yet";
}

TEST_P(CloudServerSlowClients, AreCutOffAtTheHeaderDeadline)
{
    restartWithHeaderSeconds(1);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::unique_ptr<SlowClient>> clients;
    for (int i = 0; i < kCap; ++i)
        clients.push_back(std::make_unique<SlowClient>(m_server->port(), GetParam().tls));
    // Bounded at 60 s of trickling, well past the deadline and the keep-alive wait.
    trickle(
        clients, [&] { return closedCount(clients) == kCap; }, 1200);
    EXPECT_EQ(closedCount(clients), kCap);
    const auto result = client()->Get("/api/health");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << "a whole request in time is answered";
}

TEST_P(CloudServerSlowClients, StopEndsConnectionsStillInTheirHeaders)
{
    SlowClient slow(m_server->port(), GetParam().tls);
    stopServer();
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        closed = slow.trickleAndCheck();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(closed);
}

TEST_P(CloudServerSlowClients, LeaveAKeptAliveConnectionServingRequestAfterRequest)
{
    restartWithHeaderSeconds(1);
    ASSERT_FALSE(HasFatalFailure());
    auto http = client();
    http->set_keep_alive(true);
    // Each request's headers get a deadline of their own, counted from their first byte.
    for (const char* path : { "/api/health", "/api/cloudkey", "/api/health" }) {
        const auto result = http->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, CloudServerSlowClients,
    ::testing::Values(TransportCase { "Http", false }, TransportCase { "Https", true }),
    CaseName());

} // namespace
