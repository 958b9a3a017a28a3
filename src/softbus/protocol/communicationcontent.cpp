/*
 * Reads and writes an operation code and the envelope that carries it. The envelope hands its
 * "operation" object to Operation::read and ignores the result, so an operation without "ability"
 * fails alone while the envelope still reads.
 */
#include "softbus/protocol/communicationcontent.h"

#include "softbus/protocol/jsonfields.h"

namespace SoftBus::Protocol {

using namespace JsonFields;

bool Operation::read(const Json::Value& value)
{
    return JsonFieldReader(value).code("type", type).code("ability", ability).ok();
}

void Operation::write(Json::Value& value) const
{
    put(value, "type", type);
    put(value, "ability", ability);
}

} // namespace SoftBus::Protocol

namespace SoftBus::Protocol::Internal {

using namespace JsonFields;

bool CommunicationContent::read(const Json::Value& value)
{
    // A "taskId" of the wrong kind is skipped, which leaves -1 in a fresh record; a missing "body"
    // fails the read.
    return JsonFieldReader(value)
        .anyInt64("taskId", taskId, O)
        .object("operation", operation)
        .string("body", body)
        .boolean("done", done, O)
        .code("channelType", channelType, O)
        .ok();
}

void CommunicationContent::write(Json::Value& value) const
{
    put(value, "taskId", taskId);
    put(value, "operation", operation);
    put(value, "body", body);
    put(value, "done", done);
    put(value, "channelType", channelType);
}

} // namespace SoftBus::Protocol::Internal
