#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QString>

#include <cstdint>
#include <string>

// The two local clients of the Qt floor, on QLocalSocket in this process's event loop, doing
// what KRawFloorClients does: the one on A sends, the one on B answers or counts. Waits are
// BenchWait::runUntil, as on our side.
class KQtFloorClients
{
public:
    KQtFloorClients() = default;
    KQtFloorClients(const KQtFloorClients&) = delete;
    KQtFloorClients& operator=(const KQtFloorClients&) = delete;

    bool open(const QString& socketA, const QString& socketB, QString* error);
    bool roundTrip(const QByteArray& content);
    bool flood(int count, int window, int bytes);

private:
    struct End
    {
        QLocalSocket socket;
        std::string buffer;
        size_t start = 0;
    };
    enum class Mode { Echo, Count };

    void send(End& end, char type, const std::string& content);
    void read(End& end, bool atA);

    End m_a;
    End m_b;
    Mode m_mode = Mode::Echo;
    std::string m_expected;
    bool m_arrived = false;
    bool m_broken = false;
    int64_t m_counted = 0;
    uint64_t m_id = 0;
};
