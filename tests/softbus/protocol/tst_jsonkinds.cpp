// Which JSON values each member type accepts, shown through real records: every value is put
// once under an optional key (the record still reads; the member is set or keeps its default)
// and once under a required key (the record reads exactly when the value is accepted).
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/transferrecords.h"

#include "support/casename.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace SoftBus::Protocol;
using Internal::CommunicationContent;

// The kinds stand for acceptance rules, not for C++ types. Int and Code both end in an int, and
// Int64 and EnvelopeTaskId both in a qint64, yet 4294967296 is refused as Int and becomes 0 as
// Code.
enum class Kind { Int, UInt32, Int64, UInt64, Code, Bool, String, EnvelopeTaskId };

// Members are compared as text, which lets one table hold values of every kind.
std::string shown(int value)
{
    return std::to_string(value);
}
// Without an overload of its own, a quint32 would convert equally well to several of the others
// and the call would be ambiguous.
std::string shown(quint32 value)
{
    return std::to_string(value);
}
std::string shown(qint64 value)
{
    return std::to_string(value);
}
std::string shown(quint64 value)
{
    return std::to_string(value);
}
// Keeps a bool from being promoted to int and shown as 1 or 0.
std::string shown(bool value)
{
    return value ? "true" : "false";
}
// toStdString() gives UTF-8, so the table writes the expected é as the bytes c3 a9.
std::string shown(const QString& value)
{
    return value.toStdString();
}

// Keeps the result of the read apart from the member, which is filled in even when the read
// failed.
struct Outcome
{
    bool ok = false;
    std::string member;
};

// Reads prefix + json + suffix as Record and shows the member afterwards.
template<typename Record, typename Owner, typename Member>
Outcome readInto(const std::string& prefix, const std::string& json, const std::string& suffix,
    Member Owner::*member)
{
    // A fresh record lets a skipped key show up as the default.
    Record record;
    Outcome outcome;
    outcome.ok = readFromText(prefix + json + suffix, record);
    // Owner is deduced separately from Record, since a pointer to an inherited member has the base
    // class in its type.
    outcome.member = shown(record.*member);
    return outcome;
}

// The records that carry a member of each type, under an optional and a required key.
struct Probe
{
    // Either function may be empty when no record offers such a key, and the test then leaves out
    // that half.
    std::function<Outcome(const std::string&)> optional;
    // Written the way shown() prints it, and compared when the optional key is skipped.
    std::string optionalDefault;
    std::function<Outcome(const std::string&)> required;
};

// The probed value goes between the two halves. The other required keys are present and
// acceptable, so only the value under taskId can fail the record.
const std::string kTaskBefore = R"({"ip":"h","port":1,"ownerId":"o","fileId":"f","taskId":)";
// An empty msg is enough here, because a nested object counts as read even when its own required
// keys are missing.
const std::string kTaskAfter
    = R"(,"filePath":"p","fileSize":1,"currentOffet":0,"time":0,"taskType":0,)"
      R"("fileResult":0,"fileStatus":0,"msg":{}})";
const std::string kMsgBefore = R"({"from":{},"to":{},"body":{},"receive_time":)";
// Left open on purpose: the caller adds a comma, the probed key and the closing brace.
const std::string kEnvelope = R"({"operation":{"type":1,"ability":6},"body":"")";

// Wraps a value into the records for its kind. As Int, 5.5 becomes
// {"type":"t","ip":"i","port":5.5}, which reads with port still 0, and {"queue":"q","count":5.5},
// which fails.
Probe probeFor(Kind kind)
{
    switch (kind) {
    case Kind::Int:
        return { [](const std::string& json) {
                    return readInto<NetInfo>(
                        R"({"type":"t","ip":"i","port":)", json, "}", &NetInfo::port);
                },
            "0",
            [](const std::string& json) {
                return readInto<UnreadNumItem>(
                    R"({"queue":"q","count":)", json, "}", &UnreadNumItem::count);
            } };
    case Kind::UInt32:
        // No record requires a uint32 key.
        return { [](const std::string& json) {
                    return readInto<Msg>(kMsgBefore, json, "}", &Msg::receive_time);
                },
            "0", nullptr };
    case Kind::Int64:
        // No record has an optional int64 key of this kind.
        return { nullptr, "", [](const std::string& json) {
                    return readInto<KFileTaskInfo>(
                        kTaskBefore, json, kTaskAfter, &KFileTaskInfo::taskId);
                } };
    case Kind::UInt64:
        // client_id is optional in Msg but required in AckProcess, so one key shows both
        // treatments.
        return { [](const std::string& json) {
                    return readInto<Msg>(R"({"client_id":)", json,
                        R"(,"from":{},"to":{},"body":{}})", &Msg::client_id);
                },
            "0",
            [](const std::string& json) {
                return readInto<AckProcess>(
                    R"({"client_id":)", json, R"(,"status_info":{}})", &AckProcess::client_id);
            } };
    case Kind::Code:
        return { [](const std::string& json) {
                    return readInto<CommunicationContent>(kEnvelope + R"(,"channelType":)", json,
                        "}", &CommunicationContent::channelType);
                },
            "0",
            [](const std::string& json) {
                // Read as a record of its own. Inside an envelope a rejected type would go
                // unnoticed, because an unreadable operation object does not fail the envelope
                // around it.
                return readInto<Operation>(R"({"ability":6,"type":)", json, "}", &Operation::type);
            } };
    case Kind::Bool:
        return { [](const std::string& json) {
                    return readInto<CommunicationContent>(
                        kEnvelope + R"(,"done":)", json, "}", &CommunicationContent::done);
                },
            "false",
            [](const std::string& json) {
                return readInto<OnlineReply>(R"({"online":)", json, "}", &OnlineReply::online);
            } };
    case Kind::String:
        return { [](const std::string& json) {
                    return readInto<DeviceIdentify>(
                        R"({"app_id":"a","user_id":"u","device_id":"d","device_name":)", json, "}",
                        &DeviceIdentify::device_name);
                },
            "",
            [](const std::string& json) {
                // The key's place in the text does not matter: queue follows count here and
                // precedes it in the Int probe.
                return readInto<UnreadNumItem>(
                    R"({"count":1,"queue":)", json, "}", &UnreadNumItem::queue);
            } };
    case Kind::EnvelopeTaskId:
        // Optional only; its default is -1.
        return { [](const std::string& json) {
                    return readInto<CommunicationContent>(
                        kEnvelope + R"(,"taskId":)", json, "}", &CommunicationContent::taskId);
                },
            "-1", nullptr };
    }
    // Reached only by a kind that no case handles. The probe then has neither function, which the
    // ASSERT_TRUE in the test turns into a failure.
    return {};
}

struct Case
{
    const char* name;
    Kind kind;
    // Raw JSON text that is pasted in as it stands, so a JSON string needs its own quotes: 5 is a
    // number, "5" is text.
    const char* json;
    // The member after reading; nullptr when the value counts as absent.
    const char* expected;

    // GoogleTest prints a failing parameter through this operator and would otherwise show the
    // bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

class JsonKinds : public ::testing::TestWithParam<Case>
{ };

// Sends one value through both probes. For 2147483648 as Int, expected is null, so the optional
// read must succeed with port at 0 and the required read must fail. 2147483647 must succeed in
// both and come out unchanged.
TEST_P(JsonKinds, OptionalKeySkipsWhatRequiredKeyRejects)
{
    const Case& c = GetParam();
    const Probe probe = probeFor(c.kind);
    // Guards against a kind without any probe, which would otherwise pass without checking
    // anything.
    ASSERT_TRUE(probe.optional || probe.required);
    if (probe.optional) {
        const Outcome outcome = probe.optional(c.json);
        EXPECT_TRUE(outcome.ok) << "an optional key never fails the record";
        // A null expected selects the default and must not reach the std::string constructor,
        // which does not accept a null pointer.
        EXPECT_EQ(outcome.member, c.expected ? std::string(c.expected) : probe.optionalDefault);
    }
    if (probe.required) {
        const Outcome outcome = probe.required(c.json);
        // Settles what the optional half cannot when an accepted value equals the default:
        // 4294967296 as Code gives 0, just like a skipped channelType, and only here does
        // acceptance differ from skipping.
        EXPECT_EQ(outcome.ok, c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(outcome.member, c.expected);
        }
    }
}

// Not the same as an expected empty string: "" in the table is a value that was accepted, nullptr
// one that was not.
constexpr const char* kAbsent = nullptr;

const Case kCases[] = {
    // int: integral and within 32 bits signed.
    { "Int_Integer", Kind::Int, "5", "5" },
    { "Int_RealWithoutFraction", Kind::Int, "5.0", "5" },
    { "Int_RealWithFraction", Kind::Int, "5.5", kAbsent },
    { "Int_Negative", Kind::Int, "-1", "-1" },
    { "Int_Max", Kind::Int, "2147483647", "2147483647" },
    { "Int_AboveMax", Kind::Int, "2147483648", kAbsent },
    { "Int_Min", Kind::Int, "-2147483648", "-2147483648" },
    { "Int_BelowMin", Kind::Int, "-2147483649", kAbsent },
    { "Int_TwoToThe32", Kind::Int, "4294967296", kAbsent },
    { "Int_AboveInt64Max", Kind::Int, "9223372036854775808", kAbsent },
    { "Int_UInt64Max", Kind::Int, "18446744073709551615", kAbsent },
    { "Int_HugeReal", Kind::Int, "1e30", kAbsent },
    { "Int_NumericString", Kind::Int, "\"5\"", kAbsent },
    { "Int_True", Kind::Int, "true", kAbsent },
    { "Int_Null", Kind::Int, "null", kAbsent },
    { "Int_Array", Kind::Int, "[]", kAbsent },
    { "Int_Object", Kind::Int, "{}", kAbsent },
    // uint32: integral, not negative, within 32 bits.
    { "UInt32_Integer", Kind::UInt32, "5", "5" },
    { "UInt32_RealWithoutFraction", Kind::UInt32, "5.0", "5" },
    { "UInt32_RealWithFraction", Kind::UInt32, "5.5", kAbsent },
    { "UInt32_Negative", Kind::UInt32, "-1", kAbsent },
    { "UInt32_AboveIntMax", Kind::UInt32, "2147483648", "2147483648" },
    { "UInt32_Max", Kind::UInt32, "4294967295", "4294967295" },
    { "UInt32_TwoToThe32", Kind::UInt32, "4294967296", kAbsent },
    { "UInt32_BelowIntMin", Kind::UInt32, "-2147483649", kAbsent },
    { "UInt32_UInt64Max", Kind::UInt32, "18446744073709551615", kAbsent },
    { "UInt32_HugeReal", Kind::UInt32, "1e30", kAbsent },
    { "UInt32_NumericString", Kind::UInt32, "\"5\"", kAbsent },
    { "UInt32_True", Kind::UInt32, "true", kAbsent },
    { "UInt32_Null", Kind::UInt32, "null", kAbsent },
    { "UInt32_Array", Kind::UInt32, "[]", kAbsent },
    // int64: integral and within 64 bits signed.
    { "Int64_Integer", Kind::Int64, "5", "5" },
    { "Int64_RealWithoutFraction", Kind::Int64, "5.0", "5" },
    { "Int64_RealWithFraction", Kind::Int64, "5.5", kAbsent },
    { "Int64_Negative", Kind::Int64, "-1", "-1" },
    { "Int64_BeyondInt", Kind::Int64, "-2147483649", "-2147483649" },
    { "Int64_TwoToThe32", Kind::Int64, "4294967296", "4294967296" },
    { "Int64_Max", Kind::Int64, "9223372036854775807", "9223372036854775807" },
    { "Int64_AboveMax", Kind::Int64, "9223372036854775808", kAbsent },
    { "Int64_Min", Kind::Int64, "-9223372036854775808", "-9223372036854775808" },
    { "Int64_UInt64Max", Kind::Int64, "18446744073709551615", kAbsent },
    { "Int64_HugeReal", Kind::Int64, "1e30", kAbsent },
    { "Int64_NumericString", Kind::Int64, "\"5\"", kAbsent },
    { "Int64_True", Kind::Int64, "true", kAbsent },
    { "Int64_Null", Kind::Int64, "null", kAbsent },
    { "Int64_Array", Kind::Int64, "[]", kAbsent },
    // uint64: any integral number that is not negative and fits 64 bits.
    { "UInt64_Integer", Kind::UInt64, "5", "5" },
    { "UInt64_RealWithoutFraction", Kind::UInt64, "5.0", "5" },
    { "UInt64_RealWithFraction", Kind::UInt64, "5.5", kAbsent },
    { "UInt64_Negative", Kind::UInt64, "-1", kAbsent },
    { "UInt64_AboveInt64Max", Kind::UInt64, "9223372036854775808", "9223372036854775808" },
    { "UInt64_Max", Kind::UInt64, "18446744073709551615", "18446744073709551615" },
    { "UInt64_TwoToThe64", Kind::UInt64, "18446744073709551616", kAbsent },
    { "UInt64_HugeReal", Kind::UInt64, "1e30", kAbsent },
    { "UInt64_NumericString", Kind::UInt64, "\"5\"", kAbsent },
    { "UInt64_True", Kind::UInt64, "true", kAbsent },
    { "UInt64_Null", Kind::UInt64, "null", kAbsent },
    { "UInt64_Array", Kind::UInt64, "[]", kAbsent },
    // code: any integral number within 64 bits; its low 32 bits, signed.
    { "Code_Integer", Kind::Code, "5", "5" },
    { "Code_RealWithoutFraction", Kind::Code, "5.0", "5" },
    { "Code_RealWithFraction", Kind::Code, "5.5", kAbsent },
    { "Code_Negative", Kind::Code, "-1", "-1" },
    { "Code_AboveIntMax", Kind::Code, "2147483648", "-2147483648" },
    { "Code_TwoToThe32", Kind::Code, "4294967296", "0" },
    { "Code_TwoToThe32PlusOne", Kind::Code, "4294967297", "1" },
    { "Code_BelowIntMin", Kind::Code, "-2147483649", "2147483647" },
    { "Code_AboveInt64Max", Kind::Code, "9223372036854775808", "0" },
    { "Code_UInt64Max", Kind::Code, "18446744073709551615", "-1" },
    { "Code_BeyondSixtyFourBits", Kind::Code, "18446744073709551616", kAbsent },
    { "Code_HugeReal", Kind::Code, "1e30", kAbsent },
    { "Code_NumericString", Kind::Code, "\"5\"", kAbsent },
    { "Code_True", Kind::Code, "true", kAbsent },
    { "Code_Null", Kind::Code, "null", kAbsent },
    { "Code_Array", Kind::Code, "[]", kAbsent },
    // bool: only true and false.
    { "Bool_True", Kind::Bool, "true", "true" },
    { "Bool_False", Kind::Bool, "false", "false" },
    { "Bool_NumberOne", Kind::Bool, "1", kAbsent },
    { "Bool_NumberZero", Kind::Bool, "0", kAbsent },
    { "Bool_String", Kind::Bool, "\"true\"", kAbsent },
    { "Bool_Null", Kind::Bool, "null", kAbsent },
    { "Bool_Array", Kind::Bool, "[]", kAbsent },
    // string: only a JSON string.
    { "String_Text", Kind::String, "\"5\"", "5" },
    { "String_Empty", Kind::String, "\"\"", "" },
    { "String_Escapes", Kind::String, R"("a\"b\\c\u00e9")", "a\"b\\c\xc3\xa9" },
    { "String_Number", Kind::String, "5", kAbsent },
    { "String_True", Kind::String, "true", kAbsent },
    { "String_Null", Kind::String, "null", kAbsent },
    { "String_Array", Kind::String, "[]", kAbsent },
    { "String_Object", Kind::String, "{}", kAbsent },
    // The envelope's taskId: any integral number within 64 bits, taken as signed.
    { "TaskId_Integer", Kind::EnvelopeTaskId, "5", "5" },
    { "TaskId_Negative", Kind::EnvelopeTaskId, "-2", "-2" },
    { "TaskId_AboveInt64Max", Kind::EnvelopeTaskId, "9223372036854775808", "-9223372036854775808" },
    { "TaskId_UInt64Max", Kind::EnvelopeTaskId, "18446744073709551615", "-1" },
    { "TaskId_RealWithFraction", Kind::EnvelopeTaskId, "5.5", kAbsent },
    { "TaskId_HugeReal", Kind::EnvelopeTaskId, "1e30", kAbsent },
    { "TaskId_NumericString", Kind::EnvelopeTaskId, "\"5\"", kAbsent },
};

// ValuesIn makes one test of each row, so a new value needs a row and no new test body.
INSTANTIATE_TEST_SUITE_P(MemberTypes, JsonKinds, ::testing::ValuesIn(kCases), CaseName());

} // namespace
