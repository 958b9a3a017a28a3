#pragma once

#include "service/serviceenvironment.h"
#include "support/waituntil.h"

#include <memory>

// The answer a soft-bus callback got: how often it came, with which code and record.
template<typename Record>
struct Answer
{
    int calls = 0;
    int code = -1;
    Record record {};
};

// A callback that fills a shared Answer; the proxy may keep the callback after the test ends.
template<typename Record>
auto recordInto(const std::shared_ptr<Answer<Record>>& answer)
{
    return [answer](int code, const Record& record) {
        ++answer->calls;
        answer->code = code;
        answer->record = record;
    };
}

template<typename Record>
bool waitForAnswer(const std::shared_ptr<Answer<Record>>& answer)
{
    return waitUntil([&] { return answer->calls > 0; }, answerTimeoutMs);
}
