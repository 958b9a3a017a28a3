#pragma once

#include <httplib.h>

#include <functional>

// The HTTP library's server (plain or TLS) used only for what it does with one request: parse
// it, route it, answer it. Connections are accepted and timed by KHttpListener, which hands each
// one here through the library's own request step.
template<class Base>
class KHttpProcessor : public Base
{
public:
    using HeadersRead = std::function<void(httplib::Request&)>;
    using Base::Base;

    bool processRequest(httplib::Stream& stream, bool closeConnection, bool& connectionClosed,
        const HeadersRead& headersRead)
    {
        return this->process_request(stream, closeConnection, connectionClosed, headersRead);
    }

    // The library streams a download only while its listening socket is set, and stops one as
    // soon as it is not: set to the listener's while serving, unset to end downloads at a stop.
    void setServing(int listeningSocket)
    {
        this->svr_sock_ = listeningSocket < 0 ? INVALID_SOCKET : listeningSocket;
    }
};
