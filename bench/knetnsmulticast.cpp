/*
 * Makes a multicast UDP socket inside a named network namespace while the calling thread stays in
 * its own. groupSocket enters the namespace on a worker thread, where makeSocket creates and
 * configures the socket, and hands the descriptor to the caller, who has to close it.
 */
#include "knetnsmulticast.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

int makeSocket(const QString& interfaceName, const QHostAddress& group, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    const unsigned char ttl = 1;
    const unsigned char loop = 1;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreqn membership {};
    membership.imr_multiaddr.s_addr = htonl(group.toIPv4Address());
    // The interface is looked up here, in the namespace it belongs to.
    membership.imr_ifindex = int(::if_nametoindex(interfaceName.toLocal8Bit().constData()));
    // Each step runs only if those before it succeeded, and address reuse has to be set before
    // bind to have an effect. Index 0 means the interface was not found; passed on, it would leave
    // the choice of interface to the kernel.
    const bool ready = membership.imr_ifindex != 0
        && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
        && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0
        && ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0
        && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &membership, sizeof membership) == 0
        && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0
        && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0;
    if (ready)
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

int KNetnsMulticast::groupSocket(
    const QString& netns, const QString& interfaceName, const QHostAddress& group, quint16 port)
{
    int result = -1;
    // setns moves only the thread that calls it, so the namespace change ends with this worker.
    std::thread worker([&] {
        const int ns = ::open(("/run/netns/" + netns.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0)
            return;
        const bool entered = ::setns(ns, CLONE_NEWNET) == 0;
        ::close(ns);
        if (entered)
            result = makeSocket(interfaceName, group, port);
    });
    // The worker writes to result by reference, so it must have ended before result is read.
    worker.join();
    return result;
}
