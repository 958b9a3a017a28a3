/*
 * Supplies callbacks that turn what the proxy hands out into short texts, plus the functions that
 * build the expected texts in the same form, so a test compares two string vectors. The sinks hold
 * the caller's vector by reference, so it has to be alive whenever one is called.
 */
#pragma once

#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"

#include <string>
#include <vector>

// What callbacks received, one "code:value" text per call, the value written as compact JSON.
using Results = std::vector<std::string>;

// The whole record is written out, so a difference in any written field shows up in the
// comparison.
template<typename Record>
std::string entry(int code, const Record& record)
{
    return std::to_string(code) + ":" + SoftBus::Protocol::writeToText(record);
}

// For example, code 5 with true gives "5:true".
inline std::string flagEntry(int code, bool flag)
{
    return std::to_string(code) + (flag ? ":true" : ":false");
}

inline std::string idEntry(int code, quint64 id)
{
    return std::to_string(code) + ":" + std::to_string(id);
}

template<typename Record>
SoftBus::Business::KCommunicatorProxy::ReplyCallback<Record> replySink(Results& results)
{
    return [&results](int code, const Record& record) {
        results.push_back(entry(code, record));
    };
}

template<typename Record>
SoftBus::Business::KCommunicatorProxy::ListenCallback<Record> listenSink(
    Results& results, SoftBus::Export::CobLifeState answer = SoftBus::Export::CobLifeState::Alive)
{
    // The answer is copied and returned on every call, so a sink made with Dead asks to be dropped
    // after its first one.
    return [&results, answer](int code, const Record& record) {
        results.push_back(entry(code, record));
        return answer;
    };
}

inline SoftBus::Business::KCommunicatorProxy::FlagCallback flagSink(Results& results)
{
    return [&results](int code, bool flag) {
        results.push_back(flagEntry(code, flag));
    };
}

inline SoftBus::Business::KCommunicatorProxy::DiscoverIdCallback idSink(Results& results)
{
    return [&results](int code, quint64 id) {
        results.push_back(idEntry(code, id));
    };
}

inline SoftBus::Business::ContentCallback contentSink(Results& results)
{
    return [&results](int code, const SoftBus::Protocol::Internal::CommunicationContent& content) {
        // Records the full envelope, including task id, channel type and done flag, not just the
        // body.
        results.push_back(entry(code, content));
        return SoftBus::Export::CobLifeState::Alive;
    };
}
