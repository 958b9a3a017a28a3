#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

// The two local clients of the raw floor, on plain unix sockets in this process: the one on
// computer A sends, the one on computer B answers with the same content (round trip) or counts
// (flood). Every wait is a poll on both sockets, bounded by a deadline, with no sleep.
class KRawFloorClients
{
public:
    KRawFloorClients() = default;
    ~KRawFloorClients();
    KRawFloorClients(const KRawFloorClients&) = delete;
    KRawFloorClients& operator=(const KRawFloorClients&) = delete;

    bool open(const QString& socketA, const QString& socketB, QString* error);
    bool roundTrip(const QByteArray& content);
    bool flood(int count, int window, int bytes);

private:
    struct End
    {
        int fd = -1;
        std::string buffer;
        size_t start = 0;
    };
    enum class Mode { Echo, Count };

    bool send(End& end, char type, const std::string& content);
    // Reads what has come at either end and handles its frames; false on an error or after
    // timeoutMs of silence.
    bool pump(int timeoutMs);
    bool readEnd(End& end, bool atA);

    End m_a;
    End m_b;
    Mode m_mode = Mode::Echo;
    std::string m_expected;
    bool m_arrived = false;
    int64_t m_counted = 0;
    uint64_t m_id = 0;
};
