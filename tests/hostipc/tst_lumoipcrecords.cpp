/*
 * Checks how the IPC records are written to, read from and printed out of Thrift's binary
 * protocol, all in a memory buffer. Good input goes through roundTrip, which writes a record and
 * reads it back. Input that a record would not write itself is built with writeStruct, writeString
 * and writeMap and then read, with readFailure turning the thrown exception into a type to
 * compare. Together the tests pin down required fields, skipped fields, repeated keys, the depth
 * limit and the printed text.
 */
#include "lumoipc_types.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
using zor::lumo::LumoIpcArg;
using zor::lumo::OpenCloudDiskArg;

// A memory buffer with the real binary protocol over it.
struct Wire
{
    // The buffer has to stay declared before the protocol: members are initialised in declaration
    // order, and the protocol is built from it.
    std::shared_ptr<TMemoryBuffer> buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol { buffer };
};

// The byte counts are compared as well as the record, so a reader that stops early and leaves
// bytes behind fails even when the fields come out equal.
template<typename Record>
Record roundTrip(const Record& in)
{
    Wire wire;
    const uint32_t written = in.write(&wire.protocol);
    EXPECT_EQ(written, wire.buffer->available_read());
    Record out;
    EXPECT_EQ(out.read(&wire.protocol), written);
    return out;
}

template<typename Record>
std::string printed(const Record& record)
{
    std::ostringstream out;
    record.printTo(out);
    return out.str();
}

LumoIpcArg sampleArg()
{
    LumoIpcArg arg;
    arg.nameSpace = "";
    arg.method = "sendFileByTransferHelper";
    arg.argMap = { { "src", "crossAccount" }, { "fileId", "12" }, { "名", "值" } };
    return arg;
}

TEST(LumoIpcRecords, RoundTripThroughTheBinaryProtocol)
{
    EXPECT_EQ(roundTrip(sampleArg()), sampleArg());

    OpenCloudDiskArg open;
    open.fileId = "100";
    open.openFrom = "CrossAccountTrans";
    open.extraParam = { { "k", "v" } };
    EXPECT_EQ(roundTrip(open), open);

    zor::lumo::LumoIpcResult result;
    result.code = zor::lumo::LumoIpcResultCode::FailedOnRpc;
    result.resultMap = { { "__return__", "0" } };
    const auto back = roundTrip(result);
    // The plain 3 pins the number that goes over the wire, so renumbering the enumerators would
    // fail here although the round trip itself still worked.
    EXPECT_EQ(back.code, 3);
    EXPECT_EQ(back.resultMap, result.resultMap);
}

TEST(LumoIpcRecords, EmptyRecordsWriteEveryFieldAndReadBackEqual)
{
    EXPECT_EQ(roundTrip(LumoIpcArg()), LumoIpcArg());
    EXPECT_EQ(roundTrip(OpenCloudDiskArg()), OpenCloudDiskArg());

    // Struct header-less binary form: per string field type(1) + id(2) + length(4), per map
    // field type + id + key type + value type + count(4), and the stop byte.
    Wire wire;
    // Two empty strings take 7 bytes each, the empty map 9 and the stop byte 1, 24 in all. A
    // writer that left out empty fields would give a smaller number.
    EXPECT_EQ(LumoIpcArg().write(&wire.protocol), 2u * 7u + 9u + 1u);
}

// Writes a LumoIpcArg-shaped struct field by field, so that a test can leave fields out,
// give them another wire type or add unknown ones.
void writeStruct(TBinaryProtocol& p, const std::function<void(TBinaryProtocol&)>& fields)
{
    // The binary protocol puts neither struct nor field names on the wire, which is why the
    // helpers below can pass an empty field name.
    p.writeStructBegin("LumoIpcArg");
    fields(p);
    // The stop byte ends the struct. Without it the reader would look for another field and run
    // out of buffer, which is a transport error and not the protocol error the tests expect.
    p.writeFieldStop();
    p.writeStructEnd();
}

void writeString(TBinaryProtocol& p, int16_t id, const std::string& value)
{
    p.writeFieldBegin("", apache::thrift::protocol::T_STRING, id);
    p.writeString(value);
    p.writeFieldEnd();
}

// Entries come as a list of pairs because a std::map could neither repeat a key nor keep a chosen
// order.
void writeMap(
    TBinaryProtocol& p, int16_t id, const std::vector<std::pair<std::string, std::string>>& entries)
{
    p.writeFieldBegin("", apache::thrift::protocol::T_MAP, id);
    p.writeMapBegin(apache::thrift::protocol::T_STRING, apache::thrift::protocol::T_STRING,
        static_cast<uint32_t>(entries.size()));
    for (const auto& [key, value] : entries) {
        p.writeString(key);
        p.writeString(value);
    }
    p.writeMapEnd();
    p.writeFieldEnd();
}

// UNKNOWN is also the answer when the read succeeds, so callers must compare with a more specific
// type. Exceptions that are not protocol exceptions pass through and fail the test.
TProtocolException::TProtocolExceptionType readFailure(Wire& wire, LumoIpcArg& arg)
{
    try {
        arg.read(&wire.protocol);
    } catch (const TProtocolException& e) {
        return e.getType();
    }
    return TProtocolException::UNKNOWN;
}

TEST(LumoIpcRecords, MissingRequiredFieldFailsWithInvalidData)
{
    Wire wire;
    // Field 3, the map, is left out, so the stop byte arrives with one field still unread.
    writeStruct(wire.protocol, [](TBinaryProtocol& p) {
        writeString(p, 1, "ns");
        writeString(p, 2, "method");
    });
    LumoIpcArg arg;
    EXPECT_EQ(readFailure(wire, arg), TProtocolException::INVALID_DATA);
    // What was read before the failure stays.
    EXPECT_EQ(arg.method, "method");
}

TEST(LumoIpcRecords, FieldOfWrongWireTypeIsSkippedAndCountsAsMissing)
{
    Wire wire;
    writeStruct(wire.protocol, [](TBinaryProtocol& p) {
        // Field 1 arrives as an integer where a string belongs. The reader has to step over its
        // four bytes, or fields 2 and 3 would be read from the wrong place.
        p.writeFieldBegin("", apache::thrift::protocol::T_I32, 1);
        p.writeI32(7);
        p.writeFieldEnd();
        writeString(p, 2, "method");
        writeMap(p, 3, {});
    });
    LumoIpcArg arg;
    EXPECT_EQ(readFailure(wire, arg), TProtocolException::INVALID_DATA);
    EXPECT_EQ(arg.nameSpace, "");
}

TEST(LumoIpcRecords, UnknownFieldsAreSkippedAndRepeatedKeysKeepTheLastValue)
{
    Wire wire;
    writeStruct(wire.protocol, [](TBinaryProtocol& p) {
        // Ids 9 and 12 are the unknown ones. Field 3 also comes before 1 and 2, so the reader must
        // go by id and not by position.
        writeString(p, 9, "unknown");
        writeMap(p, 3, { { "a", "1" }, { "b", "2" }, { "a", "3" } });
        p.writeFieldBegin("", apache::thrift::protocol::T_LIST, 12);
        p.writeListBegin(apache::thrift::protocol::T_I64, 2);
        p.writeI64(1);
        p.writeI64(2);
        p.writeListEnd();
        p.writeFieldEnd();
        writeString(p, 1, "ns");
        writeString(p, 2, "method");
    });
    LumoIpcArg arg;
    // An entry from before the read must be gone afterwards: the map is replaced, not merged.
    arg.argMap = { { "stale", "x" } };
    ASSERT_NO_THROW(arg.read(&wire.protocol));
    EXPECT_EQ(arg.nameSpace, "ns");
    EXPECT_EQ(arg.method, "method");
    EXPECT_EQ(arg.argMap, (std::map<std::string, std::string> { { "a", "3" }, { "b", "2" } }));
}

TEST(LumoIpcRecords, ReadingPastTheRecursionLimitFails)
{
    Wire wire;
    sampleArg().write(&wire.protocol);
    // With a limit of 1, the increment below uses up the one level allowed. Entering the record
    // then makes the depth 2, which is over the limit.
    wire.protocol.setRecurisionLimit(1);
    wire.protocol.incrementInputRecursionDepth();
    LumoIpcArg arg;
    EXPECT_EQ(readFailure(wire, arg), TProtocolException::DEPTH_LIMIT);
}

TEST(LumoIpcRecords, PrintToWritesFieldsInIdOrderAndMapsInKeyOrder)
{
    LumoIpcArg arg;
    arg.method = "sendFileByTransferHelper";
    arg.argMap = { { "src", "crossAccount" } };
    EXPECT_EQ(printed(arg),
        "LumoIpcArg(nameSpace=, method=sendFileByTransferHelper, argMap={src: crossAccount})");
    // fileId is added after src but printed before it, because std::map iterates in key order.
    arg.argMap["fileId"] = "7";
    EXPECT_EQ(printed(arg),
        "LumoIpcArg(nameSpace=, method=sendFileByTransferHelper, argMap={fileId: 7, src: "
        "crossAccount})");

    OpenCloudDiskArg open;
    // The value holds the field separator to show that printing neither quotes nor escapes, so the
    // text cannot be split back into fields.
    open.fileId = "a, b";
    open.openFrom = "CrossAccountTrans";
    EXPECT_EQ(printed(open),
        "OpenCloudDiskArg(fileId=a, b, groupId=, openFrom=CrossAccountTrans, extraParam={})");
}

} // namespace
