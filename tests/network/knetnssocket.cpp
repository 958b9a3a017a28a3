#include "knetnssocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

sockaddr_in ipv4(const QHostAddress& address, quint16 port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address.isNull() ? INADDR_ANY : address.toIPv4Address());
    return result;
}

bool bindTo(int fd, const QHostAddress& source)
{
    if (source.isNull())
        return true;
    const sockaddr_in local = ipv4(source, 0);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// Runs make in a thread that joined the namespace, or right here when there is none; -1 when
// the namespace cannot be joined.
template<typename Make>
int inNamespace(const QString& netns, Make make)
{
    if (netns.isEmpty())
        return make();
    int result = -1;
    std::thread worker([&] {
        const int fd = ::open(("/run/netns/" + netns.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered)
            result = make();
    });
    worker.join();
    return result;
}

bool finishConnect(int fd, int timeoutMs)
{
    pollfd waiting { fd, POLLOUT, 0 };
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

int KNetnsSocket::connectedTcp(const QString& netns, const QHostAddress& source,
    const QHostAddress& host, quint16 port, int timeoutMs)
{
    return inNamespace(netns, [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const sockaddr_in remote = ipv4(host, port);
        const bool connected = bindTo(fd, source)
            && (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0
                || (errno == EINPROGRESS && finishConnect(fd, timeoutMs)));
        if (connected)
            return fd;
        ::close(fd);
        return -1;
    });
}

int KNetnsSocket::boundUdp(
    const QString& netns, const QHostAddress& source, const QString& multicastInterface)
{
    return inNamespace(netns, [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        // The interface is looked up here, in the namespace it belongs to.
        ip_mreqn outgoing {};
        outgoing.imr_ifindex = int(::if_nametoindex(multicastInterface.toLocal8Bit().constData()));
        if (bindTo(fd, source) && outgoing.imr_ifindex != 0
            && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) == 0)
            return fd;
        ::close(fd);
        return -1;
    });
}
