/*
 * Tests the peer wire format in two layers: KPeerFrameReader cuts a byte stream into JSON objects,
 * and KPeerFrame decides whether such an object is a frame it knows. readInPieces() plays the
 * network, handing bytes over in pieces of a chosen size and recording the frames and the failure.
 * The reader's cases are raw bytes, the frame cases mostly good objects with something changed.
 * The round trip joins both layers, from encode() through the reader to read().
 */
#include "cloudservice/peers/kpeerframe.h"
#include "cloudservice/peers/kpeerframereader.h"
#include "peersamples.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int maxFrameBytes = 1024;

// Feeds bytes in pieces of pieceBytes and collects what the reader makes of them.
struct ReadOutcome
{
    std::vector<Json::Value> frames;
    bool failed = false;
    QString error;
    // How many bytes had been fed when the reader failed.
    int fedAtFailure = -1;
};

ReadOutcome readInPieces(const QByteArray& bytes, int pieceBytes)
{
    KPeerFrameReader reader(maxFrameBytes);
    ReadOutcome outcome;
    // A failure ends the feeding, so later pieces are never offered to the reader. The last piece
    // may be shorter than pieceBytes, so fed grows by what was really cut off.
    for (int fed = 0; fed < bytes.size() && !outcome.failed;) {
        const QByteArray piece = bytes.mid(fed, pieceBytes);
        fed += piece.size();
        reader.append(piece);
        Json::Value object;
        KPeerFrameReader::Status status;
        // One piece can complete several frames, so take() is called until it gives no more; with
        // a single call, three pings in one piece would yield one frame.
        while ((status = reader.take(&object)) == KPeerFrameReader::Status::Frame)
            outcome.frames.push_back(object);
        if (status == KPeerFrameReader::Status::Error) {
            outcome.failed = true;
            outcome.error = reader.error();
            // Counts whole pieces, so it is the exact byte when pieceBytes is 1 and may lie past
            // it otherwise.
            outcome.fedAtFailure = fed;
        }
    }
    return outcome;
}

Json::Value pingObject(int id)
{
    return KPeerFrame::ping(quint64(id)).toJson();
}

struct ReaderCase
{
    const char* name;
    QByteArray bytes;
    int framesBeforeFailure;
    const char* error; // empty: no failure
};

void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerFrameReaderTest : public ::testing::TestWithParam<ReaderCase>
{ };

// Whatever the pieces the bytes come in, the frames and the failure are the same.
TEST_P(PeerFrameReaderTest, ReadsTheSameInAnyPieces)
{
    const ReaderCase& c = GetParam();
    // Pieces of 1 and 3 bytes split the four-byte header itself, 7 takes a header with the start
    // of its body, and 1 << 20 is longer than any case, so all arrives at once.
    for (const int piece : { 1, 3, 7, 64, 1 << 20 }) {
        SCOPED_TRACE(piece);
        const ReadOutcome outcome = readInPieces(c.bytes, piece);
        ASSERT_EQ(int(outcome.frames.size()), c.framesBeforeFailure);
        for (int i = 0; i < c.framesBeforeFailure; ++i)
            EXPECT_EQ(outcome.frames[size_t(i)]["id"].asInt(), i + 1);
        EXPECT_EQ(outcome.failed, *c.error != 0);
        EXPECT_TRUE(outcome.error.contains(QLatin1String(c.error))) << outcome.error.toStdString();
    }
}

QByteArray pings(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += frameBytes(pingObject(i));
    return bytes;
}

// A ping whose frame is exactly bytes long, padded with a member of its own.
QByteArray paddedPing(int bytes)
{
    Json::Value object = pingObject(1);
    // The empty member goes in before measuring, so base already holds its key and quotes and each
    // x adds one byte. The four header bytes are taken off because the limit counts the body: if
    // base were 40, a size of 1024 would need 984 x. A size below base would make the count
    // negative and, as size_t, huge.
    object["pad"] = "";
    const int base = frameBytes(object).size() - 4;
    object["pad"] = std::string(size_t(bytes - base), 'x');
    return frameBytes(object);
}

// Each announced length must match the text after it, as 10 does for the 2 bytes of {} and the 8
// of the comment. A larger one would leave the reader waiting, a smaller one would cut the text.
// Good pings in front must still come out before the failure.
const ReaderCase readerCases[] = {
    { "FramesBackToBack", pings(3), 3, "" },
    { "FrameAtTheLimit", paddedPing(maxFrameBytes), 1, "" },
    { "FrameOverTheLimit", paddedPing(maxFrameBytes + 1), 0, "exceeds the limit" },
    { "EmptyFrame", pings(1) + frameHeader(0), 1, "empty frame" },
    { "NotJson", pings(2) + frameHeader(5) + "hello", 2, "not a JSON object" },
    { "JsonArray", pings(1) + frameHeader(2) + "[]", 1, "not a JSON object" },
    { "TextAfterTheObject", frameHeader(4) + "{}{}", 0, "not a JSON object" },
    { "CommentInJson", frameHeader(10) + "{}/*abcd*/", 0, "not a JSON object" },
    { "NestedTooDeep", frameHeader(200) + QByteArray(100, '[') + QByteArray(100, ']'), 0,
        "not a JSON object" },
};
INSTANTIATE_TEST_SUITE_P(Cases, PeerFrameReaderTest, ::testing::ValuesIn(readerCases), CaseName());

// A length beyond the limit stops the reader at its header: the announced bytes are never
// waited for, nor held.
TEST(PeerFrameReaderLimit, OversizedLengthFailsBeforeItsBytesArrive)
{
    const QByteArray header = frameHeader(maxFrameBytes + 1);
    // Of the 1025 bytes announced 100 are there, so a reader that waited for them would never
    // fail. Feeding single bytes makes fedAtFailure exact: the ping, then the 4 header bytes.
    const ReadOutcome outcome = readInPieces(pings(1) + header + QByteArray(100, 'x'), 1);
    EXPECT_EQ(outcome.frames.size(), 1u);
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.error.contains(QLatin1String("exceeds the limit")));
    EXPECT_EQ(outcome.fedAtFailure, pings(1).size() + header.size());
}

struct FrameCase
{
    const char* name;
    Json::Value object;
    bool reads;
    const char* error;
};

void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerFrameTest : public ::testing::TestWithParam<FrameCase>
{ };

TEST_P(PeerFrameTest, ReadsOnlyFramesOfOurs)
{
    KPeerFrame frame;
    QString error;
    EXPECT_EQ(frame.read(GetParam().object, &error), GetParam().reads) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().error))) << error.toStdString();
}

// Takes its object by value, so the shared hello and msg stay as they are for the other cases.
Json::Value withMember(Json::Value object, const char* key, const Json::Value& value)
{
    object[key] = value;
    return object;
}

Json::Value without(Json::Value object, const char* key)
{
    object.removeMember(key);
    return object;
}

Json::Value statementOf(const std::string& payload, const std::string& signature)
{
    Json::Value statement(Json::objectValue);
    statement["payload"] = payload;
    statement["signature"] = signature;
    return statement;
}

// hello and msg must stay above frameCases: these objects are initialised in the order they are
// written, and the table copies them.
const Json::Value hello
    = KPeerFrame::hello(sampleDevice(QStringLiteral("d1"), QStringLiteral("One"))).toJson();
const Json::Value msg = KPeerFrame::message(
    7, sampleMsg(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("hi")), true)
                            .toJson();

// Nested changes work from the inside out: the identity loses its device_id, goes back into the
// device, and the device into the hello.
const FrameCase frameCases[] = {
    { "Hello", hello, true, "" },
    { "Ping", pingObject(1), true, "" },
    { "Pong", KPeerFrame::pong(2).toJson(), true, "" },
    { "Msg", msg, true, "" },
    { "Ack", KPeerFrame::ack(3, 1004).toJson(), true, "" },
    { "NoType", without(pingObject(1), "type"), false, "without a type" },
    { "UnknownType", withMember(pingObject(1), "type", "bogus"), false, "unknown frame type" },
    { "PingWithoutId", without(pingObject(1), "id"), false, "without an id" },
    { "NegativeId", withMember(pingObject(1), "id", -1), false, "without an id" },
    { "HelloWithoutDevice", without(hello, "device"), false, "hello without" },
    { "HelloDeviceWithoutIdentity",
        withMember(hello, "device", without(hello["device"], "identify_info")), false,
        "hello without" },
    { "HelloIdentityWithoutDeviceId",
        withMember(hello, "device",
            withMember(hello["device"], "identify_info",
                without(hello["device"]["identify_info"], "device_id"))),
        false, "hello without" },
    { "HelloWithAStatement", withMember(hello, "statement", statementOf("cGF5", "c2ln")), true,
        "" },
    { "HelloWithAStatementThatIsNoObject", withMember(hello, "statement", "cGF5"), false,
        "unreadable statement" },
    { "HelloWithAStatementWithoutSignature",
        withMember(hello, "statement", without(statementOf("cGF5", "c2ln"), "signature")), false,
        "unreadable statement" },
    { "HelloWithAnOversizedStatement",
        withMember(hello, "statement", statementOf(std::string(2049, 'A'), "c2ln")), false,
        "unreadable statement" },
    { "MsgWithoutHeld", without(msg, "held"), false, "msg frame without" },
    { "MsgNotAMsg", withMember(msg, "msg", without(msg["msg"], "body")), false,
        "msg frame without" },
    { "AckWithoutCode", without(KPeerFrame::ack(3, 0).toJson(), "code"), false,
        "ack frame without" },
};
INSTANTIATE_TEST_SUITE_P(Cases, PeerFrameTest, ::testing::ValuesIn(frameCases), CaseName());

TEST(PeerFrameRoundTrip, WrittenFramesReadBackAsTheyWere)
{
    for (const KPeerFrame& sent :
        { KPeerFrame::hello(sampleDevice(QStringLiteral("d1"), QStringLiteral("One"))),
            KPeerFrame::message(
                9, sampleMsg(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x")), false),
            KPeerFrame::ack(9, -5), KPeerFrame::pong(quint64(1) << 60) }) {
        // The pong's id of 2^60 would come back as 0 if it were cut to 32 bits on the way, and the
        // ack's -5 as another number if its sign were lost.
        const ReadOutcome outcome = readInPieces(sent.encode(), 5);
        ASSERT_EQ(outcome.frames.size(), 1u);
        KPeerFrame read;
        ASSERT_TRUE(read.read(outcome.frames[0], nullptr));
        // Comparing the JSON covers all that toJson() writes, without naming the members of each
        // frame type.
        EXPECT_EQ(read.toJson(), sent.toJson());
    }
}

} // namespace
