#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <set>
#include <string>
#include <utility>

namespace SoftBus::Business {

// The receiving service may hand a message once more after it restarted (it had handed it, but
// could not tell that the event left it). This remembers the newest messages handed on, by the
// sender's device id and the sender's client id, and takes repeats out of (1,6) event bodies,
// {"msgs":[Msg]}, so that listeners hear each message once.
class KMsgRepeatFilter
{
public:
    static constexpr int defaultCapacity = 1024;

    explicit KMsgRepeatFilter(int capacity = defaultCapacity);

    // False when every message of the body was handed on before: the event is not to be handed
    // on at all. A body with a repeat among others is written again without it; otherwise it
    // stays as it came, byte for byte. Messages without a readable device id and a client id
    // other than 0 pass, and are not remembered; so does a body that is no message list.
    bool pass(QString& body);

private:
    using Key = std::pair<std::string, quint64>;

    // True when the key was not remembered; it is from now on.
    bool remember(Key key);

    int m_capacity;
    std::set<Key> m_seen;
    // Oldest first, to forget it once there are more than m_capacity.
    std::deque<Key> m_order;
};

} // namespace SoftBus::Business
