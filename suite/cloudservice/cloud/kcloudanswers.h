#pragma once

#include "lumoipc_types.h"

#include <QByteArray>

// The answers a forwarded cloud call can get, as the host reads them: the code, and in the map
// "apiResult" (one word) and, once the cloud answered, "response" (the cloud's body).
class KCloudAnswers
{
public:
    static constexpr int maxErrorWordBytes = 64;

    static zor::lumo::LumoIpcResult notSignedIn();
    static zor::lumo::LumoIpcResult noCloud();
    static zor::lumo::LumoIpcResult networkError();
    static zor::lumo::LumoIpcResult busy();
    // An argument that would not reach the cloud as what it says; nothing was sent.
    static zor::lumo::LumoIpcResult badRequest();
    // "ok" for a 2xx status, else the "error" word of a JSON body, else "http<status>".
    static zor::lumo::LumoIpcResult fromHttp(int status, const QByteArray& body);

private:
    static zor::lumo::LumoIpcResult failed(const char* word);
    static std::string errorWord(const QByteArray& body);
};
