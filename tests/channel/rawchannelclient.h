#pragma once

#include "channel/kchannelframereader.h"

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QString>

// A client that speaks the channel's frames by hand, so that a test can send what the host's
// channel never would and watch what the service answers.
class RawChannelClient
{
public:
    RawChannelClient();
    RawChannelClient(const RawChannelClient&) = delete;
    RawChannelClient& operator=(const RawChannelClient&) = delete;

    bool connectTo(const QString& path, int timeoutMs);
    void send(const QByteArray& bytes);
    // Every frame received so far, in order.
    const QList<zor::lumo::channel::ChannelFrame>& frames() const { return m_frames; }
    // The last reply received for the call, or null.
    const zor::lumo::channel::ChannelReply* replyTo(qint64 requestId) const;
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }

private:
    void onReadable();

    QLocalSocket m_socket;
    KChannelFrameReader m_reader;
    QList<zor::lumo::channel::ChannelFrame> m_frames;
};
