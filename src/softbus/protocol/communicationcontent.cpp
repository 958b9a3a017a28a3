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
    value["type"] = toJsonValue(type);
    value["ability"] = toJsonValue(ability);
}

} // namespace SoftBus::Protocol

namespace SoftBus::Protocol::Internal {

using namespace JsonFields;

bool CommunicationContent::read(const Json::Value& value)
{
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
    value["taskId"] = toJsonValue(taskId);
    value["operation"] = toJsonValue(operation);
    value["body"] = toJsonValue(body);
    value["done"] = toJsonValue(done);
    value["channelType"] = toJsonValue(channelType);
}

} // namespace SoftBus::Protocol::Internal
