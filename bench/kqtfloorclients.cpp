/*
 * Drives both local clients over QLocalSocket from the event loop. The senders only write frames
 * and wait, while read, called when bytes come in, sets the flags and counters those waits look
 * at. m_mode decides whether B echoes or counts, so it is set before the first frame of a run goes
 * out.
 */
#include "kqtfloorclients.h"

#include "benchcontent.h"
#include "benchwait.h"
#include "floorframe.h"

namespace {

using BenchWait::runUntil;

constexpr int ConnectTimeoutMs = 10000;
constexpr int StepTimeoutMs = 30000;

} // namespace

bool KQtFloorClients::open(const QString& socketA, const QString& socketB, QString* error)
{
    QObject::connect(&m_a.socket, &QIODevice::readyRead, [this] { read(m_a, true); });
    QObject::connect(&m_b.socket, &QIODevice::readyRead, [this] { read(m_b, false); });
    m_a.socket.connectToServer(socketA);
    m_b.socket.connectToServer(socketB);
    const auto connected = [this] {
        return m_a.socket.state() == QLocalSocket::ConnectedState
            && m_b.socket.state() == QLocalSocket::ConnectedState;
    };
    if (!runUntil(connected, ConnectTimeoutMs)) {
        *error = QStringLiteral("could not connect to the relays' local sockets");
        return false;
    }
    // open succeeds only after 256 bytes have gone from A to B and back, which proves both
    // directions.
    if (!roundTrip(QByteArray(256, 'w'))) {
        *error = QStringLiteral("no first round trip");
        return false;
    }
    return true;
}

// Both ends draw from the one m_id, so no two frames sent here share an id.
void KQtFloorClients::send(End& end, char type, const std::string& content)
{
    const std::string bytes = FloorFrame::frame(type, ++m_id, content);
    end.socket.write(bytes.data(), qint64(bytes.size()));
}

bool KQtFloorClients::roundTrip(const QByteArray& content)
{
    m_mode = Mode::Echo;
    m_expected = content.toStdString();
    m_arrived = false;
    send(m_a, FloorFrame::Message, m_expected);
    return runUntil([this] { return m_arrived || m_broken; }, StepTimeoutMs) && !m_broken;
}

bool KQtFloorClients::flood(int count, int window, int bytes)
{
    static quint64 sequence = 0;
    m_mode = Mode::Count;
    // m_counted runs on across floods, so progress is measured from its value at the start.
    const int64_t first = m_counted;
    int64_t sent = 0;
    while (m_counted - first < count) {
        const int64_t progress = m_counted - first;
        // The window is refilled inside the condition, each time it is checked. With a window of
        // 4, four messages go out, and the fifth follows once one is counted. Any progress ends
        // this wait and starts a new one, so the 30 s limit a standstill, not the whole flood.
        const bool moved = runUntil(
            [&] {
                const int64_t now = m_counted - first;
                for (; sent < count && sent - now < window; ++sent)
                    send(m_a, FloorFrame::Message,
                        BenchContent::content(bytes, ++sequence).toStdString());
                return now > progress || now == count || m_broken;
            },
            StepTimeoutMs);
        if (!moved || m_broken)
            return false;
    }
    return true;
}

void KQtFloorClients::read(End& end, bool atA)
{
    const QByteArray bytes = end.socket.readAll();
    end.buffer.append(bytes.constData(), size_t(bytes.size()));
    FloorFrame::Frame frame;
    int taken = 0;
    while ((taken = FloorFrame::takeFrame(end.buffer, &end.start, frame)) == 1) {
        if (frame.type != FloorFrame::Message)
            continue;
        if (atA)
            m_arrived = m_arrived || frame.content == m_expected;
        else if (m_mode == Mode::Count)
            ++m_counted;
        else
            send(m_b, FloorFrame::Message, frame.content);
    }
    FloorFrame::compact(end.buffer, &end.start);
    // Never cleared again: after one malformed frame every later round trip or flood fails.
    m_broken = m_broken || taken < 0;
}
