#pragma once

#include "channel/kchannelframereader.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <map>
#include <string>

// A host's session on a service's channel, spoken by hand on a plain socket so that the test
// decides when it reads: it may listen for messages and then read nothing more, and still read
// what the socket holds after the service has gone.
class RawHostSession
{
public:
    // A message of a (1,6) event.
    struct Handed
    {
        quint64 clientId = 0;
        quint64 msgId = 0;
    };
    // The answer event of a soft-bus request, or of a registration (one per count).
    struct Answer
    {
        int type = 0;
        int ability = 0;
        QString body;
    };

    RawHostSession() = default;
    ~RawHostSession();
    RawHostSession(const RawHostSession&) = delete;
    RawHostSession& operator=(const RawHostSession&) = delete;

    bool connectTo(const QString& socketPath);
    // Places the listenMessage call of (1,6) and reads until its reply came.
    bool listenForMessages(int timeoutMs);
    // Places a soft-bus request (a "send" call); its answers come among answers().
    bool request(int type, int ability, const QString& body);
    // Takes what the socket holds now, without waiting.
    void readNow();
    // Reads until the service has closed its end.
    bool readToTheEnd(int timeoutMs);
    bool hasEnded() const { return m_ended; }
    // Every message of the (1,6) events so far, in order.
    const QList<Handed>& handed() const { return m_handed; }
    bool wasHanded(quint64 clientId) const;
    const QList<Answer>& answers() const { return m_answers; }
    QList<Answer> answersOf(int type, int ability) const;

private:
    void take(const zor::lumo::channel::ChannelFrame& frame);
    bool place(const std::map<std::string, std::string>& argMap);

    int m_fd = -1;
    KChannelFrameReader m_reader;
    QList<Handed> m_handed;
    QList<Answer> m_answers;
    qint64 m_lastRequestId = 0;
    QList<qint64> m_replies;
    bool m_ended = false;
};
