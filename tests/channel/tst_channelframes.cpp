// The frames of the channel and the reader that takes them out of a byte stream.
#include "channel/kchannelframereader.h"
#include "channel/kchannelframes.h"

#include "support/casename.h"

#include <QtEndian>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::OpenCloudDiskArg;
using zor::lumo::channel::ChannelFrame;
using zor::lumo::channel::ChannelUser;
using Kind = KChannelFrames::Kind;

// Builds an equal record at each call, so tests can compare a parsed copy with a fresh one. The
// content value is JSON text carried as a plain string.
LumoIpcArg sampleArg()
{
    LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    arg.argMap = { { "__method__", "send" }, { "content", "{\"taskId\":1}" } };
    return arg;
}

// The argument is serialised first and travels inside the frame as bytes, next to the name of its
// type. The frame can therefore be read without reading the argument.
ChannelFrame sampleCall()
{
    return KChannelFrames::call(
        42, "lumoIpcCall", "LumoIpcArg", KChannelFrames::serialise(sampleArg()));
}

// The negative id checks that request ids keep their sign on the way.
ChannelFrame sampleReply()
{
    LumoIpcResult result;
    result.code = 8;
    result.resultMap = { { "__return__", "17" } };
    return KChannelFrames::reply(-3, true, result);
}

ChannelFrame sampleLoginState()
{
    ChannelUser user;
    user.userId = "user-1";
    // Three bytes that form one UTF-8 character, to show that text outside ASCII comes through
    // unchanged.
    user.userName = "\xe5\x90\x8d";
    user.dataDir = "/data/users/user-1";
    return KChannelFrames::loginState(true, user);
}

ChannelFrame sampleBroadcast()
{
    return KChannelFrames::broadcast("act=broadcast&force=true&SoftBusEvent=e30=");
}

ChannelFrame sampleSignIn()
{
    return KChannelFrames::signIn("user-1", "One", "token");
}

// Signing out has no frame of its own: it is a signIn frame with its three texts empty, which is
// why the case list below expects Kind::SignIn for it.
ChannelFrame sampleSignOut()
{
    return KChannelFrames::signIn("", "", "");
}

// The body of a frame written field by field, so that a test can write what the codec never
// would.
std::string body(const std::function<void(TBinaryProtocol&)>& write)
{
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    write(protocol);
    return buffer->getBufferAsString();
}

// Puts the length in front of a body, most significant byte first. The length leaves out the
// header itself: a body of 16 bytes gets 00 00 00 10 before it.
QByteArray framed(const std::string& bytes)
{
    QByteArray out(KChannelFrames::headerBytes, Qt::Uninitialized);
    qToBigEndian(quint32(bytes.size()), out.data());
    return out + QByteArray::fromStdString(bytes);
}

// A header that announces a body which does not follow, for lengths that must be refused on sight.
QByteArray lengthOnly(quint32 length)
{
    QByteArray out(KChannelFrames::headerBytes, Qt::Uninitialized);
    qToBigEndian(length, out.data());
    return out;
}

// The frame is given as a function, so it is built when the test runs and not while the suites are
// being registered.
struct KindCase
{
    const char* name;
    ChannelFrame (*make)();
    Kind kind;

    friend std::ostream& operator<<(std::ostream& os, const KindCase& c) { return os << c.name; }
};

class FrameRoundTrip : public ::testing::TestWithParam<KindCase>
{ };

TEST_P(FrameRoundTrip, ReaderGivesBackTheEncodedFrame)
{
    const ChannelFrame sent = GetParam().make();
    const QByteArray bytes = KChannelFrames::encode(sent);
    // encode returns nothing for a frame it refuses, so this has to hold before the header is read
    // from the bytes.
    ASSERT_GT(bytes.size(), KChannelFrames::headerBytes);
    EXPECT_EQ(qFromBigEndian<quint32>(bytes.constData()),
        quint32(bytes.size() - KChannelFrames::headerBytes));

    KChannelFrameReader reader;
    reader.append(bytes);
    ChannelFrame received;
    ASSERT_EQ(reader.next(&received), KChannelFrameReader::Result::Frame)
        << reader.error().toStdString();

    EXPECT_EQ(KChannelFrames::kindOf(received), GetParam().kind);
    EXPECT_EQ(received, sent);
    // With the one frame taken out the reader must ask for more, not report an error or give the
    // same frame again, and it must hold no leftover bytes.
    EXPECT_EQ(reader.next(&received), KChannelFrameReader::Result::NeedMore);
    EXPECT_EQ(reader.bufferedBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FrameRoundTrip,
    ::testing::Values(KindCase { "call", &sampleCall, Kind::Call },
        KindCase { "reply", &sampleReply, Kind::Reply },
        KindCase { "broadcast", &sampleBroadcast, Kind::Broadcast },
        KindCase { "loginState", &sampleLoginState, Kind::LoginState },
        KindCase { "signIn", &sampleSignIn, Kind::SignIn },
        KindCase { "signOut", &sampleSignOut, Kind::SignIn }),
    CaseName());

TEST(ChannelRecords, ArgumentsRoundTripAndOnlyReadAsTheirOwnType)
{
    LumoIpcArg lumo;
    ASSERT_TRUE(KChannelFrames::parse(KChannelFrames::serialise(sampleArg()), &lumo));
    EXPECT_EQ(lumo, sampleArg());

    OpenCloudDiskArg open;
    open.fileId = "100";
    open.openFrom = "CrossAccountTrans";
    open.extraParam = { { "k", "v" } };
    OpenCloudDiskArg openBack;
    ASSERT_TRUE(KChannelFrames::parse(KChannelFrames::serialise(open), &openBack));
    EXPECT_EQ(openBack, open);

    // parse has to use up its input exactly. The same bytes fail as another record, with one byte
    // too many and with one byte too few.
    const std::string lumoBytes = KChannelFrames::serialise(sampleArg());
    EXPECT_FALSE(KChannelFrames::parse(lumoBytes, &openBack)) << "another record";
    EXPECT_FALSE(KChannelFrames::parse(lumoBytes + '\0', &lumo)) << "trailing byte";
    EXPECT_FALSE(KChannelFrames::parse(lumoBytes.substr(0, lumoBytes.size() - 1), &lumo))
        << "cut short";
    EXPECT_FALSE(KChannelFrames::parse(std::string(), &lumo)) << "nothing";
}

TEST(ChannelRecords, EncodeRefusesFramesOfNoSingleKindAndOversizedOnes)
{
    // A frame must have exactly one member set. The empty one has none, and the next has both a
    // call and a broadcast; encode answers both with an empty array.
    EXPECT_TRUE(KChannelFrames::encode(ChannelFrame()).isEmpty());
    ChannelFrame both = sampleCall();
    // The setter also marks the member as present; assigning the field alone would not.
    both.__set_broadcast(sampleBroadcast().broadcast);
    EXPECT_TRUE(KChannelFrames::encode(both).isEmpty());

    // The text alone is 1000 bytes and the fields around it add a few more, so the frame passes a
    // limit of 1000 and fits within 1100.
    const ChannelFrame big = KChannelFrames::broadcast(std::string(1000, 'x'));
    EXPECT_TRUE(KChannelFrames::encode(big, 1000).isEmpty());
    EXPECT_FALSE(KChannelFrames::encode(big, 1100).isEmpty());
}

// Three frames of each kind sent in pieces of every size come out whole, in order.
class ReaderPieces : public ::testing::TestWithParam<int>
{ };

// Sends one frame from each of five samples as a single stream, cut into pieces of the given size,
// and empties the reader after each piece.
TEST_P(ReaderPieces, FramesComeOutWholeWhateverPiecesTheBytesArriveIn)
{
    const std::vector<ChannelFrame> sent
        = { sampleCall(), sampleReply(), sampleBroadcast(), sampleLoginState(), sampleSignIn() };
    QByteArray stream;
    for (const ChannelFrame& frame : sent)
        stream += KChannelFrames::encode(frame);

    KChannelFrameReader reader;
    std::vector<ChannelFrame> received;
    for (int at = 0; at < stream.size(); at += GetParam()) {
        // mid() stops at the end of the stream, so the last piece may be shorter than the others.
        reader.append(stream.mid(at, GetParam()));
        ChannelFrame frame;
        KChannelFrameReader::Result result;
        while ((result = reader.next(&frame)) == KChannelFrameReader::Result::Frame)
            received.push_back(frame);
        // A frame cut off in the middle is not an error, whatever byte the cut falls on.
        ASSERT_EQ(result, KChannelFrameReader::Result::NeedMore) << reader.error().toStdString();
    }

    EXPECT_EQ(received, sent);
    EXPECT_EQ(reader.bufferedBytes(), 0);
}

// 3, 4 and 5 lie around the four bytes of the length: the first piece then holds part of it, all
// of it, or all of it and one byte of the body. The last size, 1 MiB, delivers the whole stream at
// once.
INSTANTIATE_TEST_SUITE_P(PieceSizes, ReaderPieces, ::testing::Values(1, 3, 4, 5, 64, 1 << 20),
    [](const ::testing::TestParamInfo<int>& piece) {
        // Test names may hold only letters, digits and underscores, so the size gets a word in
        // front, as in "bytes64".
        return "bytes" + std::to_string(piece.param);
    });

// Streams that break: the reader says why, as soon as it can, and takes nothing more.
struct BrokenCase
{
    const char* name;
    QByteArray (*bytes)();
    // A part of the message, not the whole of it.
    const char* error;
    // How many good frames must still come out ahead of the break.
    int framesBefore;

    friend std::ostream& operator<<(std::ostream& os, const BrokenCase& c) { return os << c.name; }
};

class BrokenStream : public ::testing::TestWithParam<BrokenCase>
{ };

TEST_P(BrokenStream, ReaderReportsTheErrorAndStops)
{
    KChannelFrameReader reader;
    reader.append(GetParam().bytes());
    int frames = 0;
    ChannelFrame frame;
    KChannelFrameReader::Result result;
    while ((result = reader.next(&frame)) == KChannelFrameReader::Result::Frame)
        ++frames;

    EXPECT_EQ(frames, GetParam().framesBefore);
    ASSERT_EQ(result, KChannelFrameReader::Result::Error);
    EXPECT_TRUE(reader.hasError());
    EXPECT_TRUE(reader.error().contains(QString::fromUtf8(GetParam().error)))
        << reader.error().toStdString();
    // Nothing after the break is trusted to start a frame.
    reader.append(KChannelFrames::encode(sampleSignIn()));
    EXPECT_EQ(reader.next(&frame), KChannelFrameReader::Result::Error);
}

// A good frame follows the empty one, so a reader that merely skipped empty frames would return it
// and fail the count of 0.
QByteArray zeroLength()
{
    return lengthOnly(0) + KChannelFrames::encode(sampleSignIn());
}

QByteArray oneOverTheLimit()
{
    // Only the length: it is refused before any of the body arrives.
    return lengthOnly(quint32(KChannelFrames::maxFrameBytes) + 1);
}

// Read as a signed number this would be -1 and slip under a limit. It has to count as 4294967295
// and be refused for its size.
QByteArray negativeLength()
{
    return lengthOnly(0xffffffffu);
}

// The length fits the 16 bytes, so the error comes from reading the body and not from the header.
QByteArray garbage()
{
    return framed(std::string(16, '\xff'));
}

// A body of a single stop byte: well formed for the protocol, but with no member set.
QByteArray emptyUnion()
{
    return framed(body([](TBinaryProtocol& p) { p.writeFieldStop(); }));
}

// Field 9 is properly written, so the protocol can skip it. What remains is a frame with no
// member, which must be refused like the empty one.
QByteArray unknownMemberOnly()
{
    return framed(body([](TBinaryProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_I32, 9);
        p.writeI32(1);
        p.writeFieldStop();
    }));
}

// Fields 3 and 5 are a whole broadcast and a whole signIn; the fault is that they come together.
// No calls mark the ends of fields, because the binary protocol writes nothing for them.
QByteArray twoMembers()
{
    return framed(body([](TBinaryProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 3);
        sampleBroadcast().broadcast.write(&p);
        p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 5);
        sampleSignIn().signIn.write(&p);
        p.writeFieldStop();
    }));
}

// A signIn that holds only its first field. The first stop ends the signIn, the second the frame
// around it.
QByteArray missingRequiredField()
{
    return framed(body([](TBinaryProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 5);
        p.writeFieldBegin("", apache::thrift::protocol::T_STRING, 1);
        p.writeString(std::string("user-1"));
        p.writeFieldStop();
        p.writeFieldStop();
    }));
}

// Takes the header off a good frame and writes a new one that counts the three extra bytes too.
// They are thus part of this frame and cannot be taken for the start of the next.
QByteArray trailingBytes()
{
    const QByteArray whole = KChannelFrames::encode(sampleSignIn());
    return framed(whole.mid(KChannelFrames::headerBytes).toStdString() + "xyz");
}

// A string that claims 2 GiB inside a small frame.
QByteArray hostileStringLength()
{
    return framed(body([](TBinaryProtocol& p) {
        p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 3);
        p.writeFieldBegin("", apache::thrift::protocol::T_STRING, 1);
        // Writing the number alone, where writeString would write length and text, lets the length
        // claim 2147483647 bytes with only four behind it.
        p.writeI32(0x7fffffff);
        p.writeI32(0);
    }));
}

// A map that claims two billion entries inside a small frame.
QByteArray hostileMapCount()
{
    return framed(body([](TBinaryProtocol& p) {
        // The fields before the map are in order, an id of 1 and ok true, so that reading gets as
        // far as the map. Its header then promises entries, and the body ends there.
        p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 2);
        p.writeFieldBegin("", apache::thrift::protocol::T_I64, 1);
        p.writeI64(1);
        p.writeFieldBegin("", apache::thrift::protocol::T_BOOL, 2);
        p.writeBool(true);
        p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 3);
        p.writeFieldBegin("", apache::thrift::protocol::T_MAP, 2);
        p.writeMapBegin(
            apache::thrift::protocol::T_STRING, apache::thrift::protocol::T_STRING, 0x7fffffffu);
    }));
}

// Unknown members nested deeper than the protocol follows.
QByteArray deepNesting()
{
    // 200 nested structs take 200 stops and the frame itself one more, hence 201 in the second
    // loop. The bytes are balanced, however deep they go.
    return framed(body([](TBinaryProtocol& p) {
        for (int depth = 0; depth < 200; ++depth)
            p.writeFieldBegin("", apache::thrift::protocol::T_STRUCT, 9);
        for (int depth = 0; depth < 201; ++depth)
            p.writeFieldStop();
    }));
}

// Two whole frames come first and must both be delivered, so the case expects 2 and then the
// error.
QByteArray goodThenGarbage()
{
    return KChannelFrames::encode(sampleReply()) + KChannelFrames::encode(sampleSignIn())
        + garbage();
}

// Bad lengths have messages of their own, as they are refused before the body is read. The bodies
// that fail to read share one message, whatever is wrong with them.
INSTANTIATE_TEST_SUITE_P(Streams, BrokenStream,
    ::testing::Values(BrokenCase { "zeroLength", &zeroLength, "empty frame", 0 },
        BrokenCase { "oneOverTheLimit", &oneOverTheLimit, "passes the limit", 0 },
        BrokenCase { "negativeLength", &negativeLength, "passes the limit", 0 },
        BrokenCase { "garbage", &garbage, "does not read", 0 },
        BrokenCase { "emptyUnion", &emptyUnion, "does not read", 0 },
        BrokenCase { "unknownMemberOnly", &unknownMemberOnly, "does not read", 0 },
        BrokenCase { "twoMembers", &twoMembers, "does not read", 0 },
        BrokenCase { "missingRequiredField", &missingRequiredField, "does not read", 0 },
        BrokenCase { "trailingBytes", &trailingBytes, "does not read", 0 },
        BrokenCase { "hostileStringLength", &hostileStringLength, "does not read", 0 },
        BrokenCase { "hostileMapCount", &hostileMapCount, "does not read", 0 },
        BrokenCase { "deepNesting", &deepNesting, "does not read", 0 },
        BrokenCase { "goodThenGarbage", &goodThenGarbage, "does not read", 2 }),
    CaseName());

TEST(ChannelFrameReader, SmallerLimitRefusesLongerFramesAndResetStartsAnew)
{
    const QByteArray bytes = KChannelFrames::encode(sampleCall());
    // One byte less than the call's body needs. The header alone is enough for the refusal, so
    // next() can be given null: there is no frame to store.
    KChannelFrameReader reader(bytes.size() - KChannelFrames::headerBytes - 1);
    reader.append(bytes.left(KChannelFrames::headerBytes));
    EXPECT_EQ(reader.next(nullptr), KChannelFrameReader::Result::Error);

    // reset() has to clear both the error and the header still held. The sign-in frame used next
    // is shorter than the call.
    reader.reset();
    EXPECT_FALSE(reader.hasError());
    reader.append(KChannelFrames::encode(sampleSignIn()));
    ChannelFrame frame;
    ASSERT_EQ(reader.next(&frame), KChannelFrameReader::Result::Frame);
    EXPECT_EQ(frame, sampleSignIn());
}

} // namespace
