/*
 * Checks the JSON form of discovery datagrams in both directions. One table pairs field values
 * with the exact text they must be written as, and that text is read back; the other pairs texts
 * with the result that reading must give. The texts carry the placeholder ID, which a helper
 * replaces with a valid id. Reading is strict: the five members may come in any order with blanks
 * between them, but a missing, extra or repeated member is refused.
 */
#include "cloudservice/discovery/kdiscoverydatagram.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

using Type = KDiscoveryDatagram::Type;
using ReadResult = KDiscoveryDatagram::ReadResult;

// A valid id: 64 lower-case hex digits. It has to be defined above the instantiations, whose
// arguments use it during static initialisation.
const QByteArray someId = QByteArray(64, 'a');

// Replaces each "ID", so the text with two objects gets a valid id in both. The search is
// case-sensitive and leaves the "id" key alone. The text ends at its first zero byte, which is why
// the case with a zero byte inserts it after this call.
QByteArray withId(const char* text)
{
    QByteArray bytes(text);
    return bytes.replace("ID", someId);
}

QByteArray announceWithId(const QByteArray& id)
{
    return R"({"v":1,"t":"announce","id":")" + id + R"(","port":9,"gen":1})";
}

struct WrittenCase
{
    const char* name;
    Type type;
    quint16 peerPort;
    quint64 generation;
    // The expected text, with ID still to be replaced.
    const char* text;

    // gtest prints the parameter with this operator; without it, a failure would show the raw
    // bytes of the struct.
    friend std::ostream& operator<<(std::ostream& os, const WrittenCase& c) { return os << c.name; }
};

class DiscoveryDatagramWrites : public ::testing::TestWithParam<WrittenCase>
{ };

TEST_P(DiscoveryDatagramWrites, theDocumentedFormAndReadsItBack)
{
    const WrittenCase& c = GetParam();
    KDiscoveryDatagram datagram;
    datagram.type = c.type;
    datagram.deviceId = QString::fromLatin1(someId);
    datagram.peerPort = c.peerPort;
    datagram.generation = c.generation;
    // Compares byte for byte, so the order of the members and the absence of blanks are part of
    // the form.
    EXPECT_EQ(datagram.toBytes(), withId(c.text));

    // Reading goes into a fresh object, so a field that read() did not fill cannot pass by keeping
    // the written value.
    KDiscoveryDatagram back;
    ASSERT_EQ(KDiscoveryDatagram::read(datagram.toBytes(), back), ReadResult::Ok);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.deviceId, datagram.deviceId);
    EXPECT_EQ(back.peerPort, c.peerPort);
    EXPECT_EQ(back.generation, c.generation);
}

// Covers both ends of the port range, 1 and 65535, and of the generation, 0 and
// 18446744073709551615. That last number does not fit a double exactly, so a conversion through
// double would change it and fail the case.
INSTANTIATE_TEST_SUITE_P(Types, DiscoveryDatagramWrites,
    ::testing::Values(WrittenCase { "announce", Type::Announce, 37021, 5,
                          R"({"v":1,"t":"announce","id":"ID","port":37021,"gen":5})" },
        WrittenCase { "queryLowestPort", Type::Query, 1, 0,
            R"({"v":1,"t":"query","id":"ID","port":1,"gen":0})" },
        WrittenCase { "byeHighestPortAndGeneration", Type::Bye, 65535,
            std::numeric_limits<quint64>::max(),
            R"({"v":1,"t":"bye","id":"ID","port":65535,"gen":18446744073709551615})" }),
    CaseName());

struct ReadCase
{
    const char* name;
    // A byte array rather than plain text, because one case has a zero byte in the middle.
    QByteArray bytes;
    ReadResult expected;

    friend std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }
};

class DiscoveryDatagramReads : public ::testing::TestWithParam<ReadCase>
{ };

// The id is set beforehand so that a refused read can be seen to leave it unchanged.
TEST_P(DiscoveryDatagramReads, onlyTheExactForm)
{
    const ReadCase& c = GetParam();
    KDiscoveryDatagram datagram;
    datagram.deviceId = QStringLiteral("untouched");
    EXPECT_EQ(KDiscoveryDatagram::read(c.bytes, datagram), c.expected) << c.bytes.toStdString();
    if (c.expected != ReadResult::Ok) {
        EXPECT_EQ(datagram.deviceId, QStringLiteral("untouched")) << "a refused read fills nothing";
    }
}

// For refused texts that are fine with the usual id or have none; cases about the id's own digits
// use announceWithId() instead.
ReadCase malformed(const char* name, const char* text)
{
    return { name, withId(text), ReadResult::Malformed };
}

// Pads a valid datagram with blanks, which JSON allows, to the given size.
QByteArray paddedTo(int size)
{
    // This text is 111 bytes long once the id is in, so 1024 takes 913 blanks and 1025 takes 914.
    // The blanks go in right after the opening brace, which keeps the JSON valid and leaves the
    // size as the only difference. The size must not be below 111.
    QByteArray bytes = withId(R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1})");
    bytes.insert(1, QByteArray(size - bytes.size(), ' '));
    return bytes;
}

// The limits are tested on both sides: 1024 bytes read and 1025 are Oversized, while port 65536
// and generation 18446744073709551616 are each one too high. How a number is written counts as
// well, so version 1.0 and generation 1e3 are refused although their values are whole. The zero
// byte goes in at index 5, between the colon and the version's 1.
INSTANTIATE_TEST_SUITE_P(Texts, DiscoveryDatagramReads,
    ::testing::Values(
        ReadCase { "membersInAnyOrderWithBlanks",
            withId(R"( { "gen" : 3 , "port" : 9 , "id" : "ID" , "t" : "bye" , "v" : 1 } )"),
            ReadResult::Ok },
        ReadCase { "exactlyAtTheSizeLimit", paddedTo(1024), ReadResult::Ok },
        ReadCase { "oneByteOverTheSizeLimit", paddedTo(1025), ReadResult::Oversized },
        malformed("empty", ""), malformed("notJson", "announce ID"),
        malformed("array", R"([1,"announce","ID",9,1])"),
        malformed("trailingText", R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1}x)"),
        malformed("twoObjects",
            R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1}{"v":1,"t":"announce","id":"ID","port":9,"gen":1})"),
        malformed("comment", R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1}//)"),
        malformed("trailingComma", R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1,})"),
        malformed(
            "duplicateMember", R"({"v":1,"t":"announce","id":"ID","port":9,"port":10,"gen":1})"),
        malformed("extraMember", R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1,"name":"x"})"),
        malformed("noVersion", R"({"t":"announce","id":"ID","port":9,"gen":1})"),
        malformed("noType", R"({"v":1,"id":"ID","port":9,"gen":1})"),
        malformed("noId", R"({"v":1,"t":"announce","port":9,"gen":1})"),
        malformed("noPort", R"({"v":1,"t":"announce","id":"ID","gen":1})"),
        malformed("noGeneration", R"({"v":1,"t":"announce","id":"ID","port":9})"),
        malformed("versionTwo", R"({"v":2,"t":"announce","id":"ID","port":9,"gen":1})"),
        malformed("versionAsText", R"({"v":"1","t":"announce","id":"ID","port":9,"gen":1})"),
        malformed("versionAsReal", R"({"v":1.0,"t":"announce","id":"ID","port":9,"gen":1})"),
        malformed("unknownType", R"({"v":1,"t":"hello","id":"ID","port":9,"gen":1})"),
        malformed("typeInCapitals", R"({"v":1,"t":"ANNOUNCE","id":"ID","port":9,"gen":1})"),
        malformed("typeAsNumber", R"({"v":1,"t":0,"id":"ID","port":9,"gen":1})"),
        ReadCase { "idTooShort", announceWithId(QByteArray(63, 'a')), ReadResult::Malformed },
        ReadCase { "idTooLong", announceWithId(QByteArray(65, 'a')), ReadResult::Malformed },
        ReadCase { "idInCapitals", announceWithId(QByteArray(64, 'A')), ReadResult::Malformed },
        ReadCase { "idNotHex", announceWithId(QByteArray(64, 'g')), ReadResult::Malformed },
        ReadCase { "idEscapedOutOfHex", announceWithId(QByteArray(63, 'a') + "\\u0000"),
            ReadResult::Malformed },
        malformed("idAsNumber", R"({"v":1,"t":"announce","id":12,"port":9,"gen":1})"),
        malformed("portZero", R"({"v":1,"t":"announce","id":"ID","port":0,"gen":1})"),
        malformed("portTooHigh", R"({"v":1,"t":"announce","id":"ID","port":65536,"gen":1})"),
        malformed("portNegative", R"({"v":1,"t":"announce","id":"ID","port":-1,"gen":1})"),
        malformed("portWithFraction", R"({"v":1,"t":"announce","id":"ID","port":9.5,"gen":1})"),
        malformed("portAsText", R"({"v":1,"t":"announce","id":"ID","port":"9","gen":1})"),
        malformed("generationNegative", R"({"v":1,"t":"announce","id":"ID","port":9,"gen":-1})"),
        malformed(
            "generationWithExponent", R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1e3})"),
        malformed("generationBeyond64Bits",
            R"({"v":1,"t":"announce","id":"ID","port":9,"gen":18446744073709551616})"),
        malformed("generationNull", R"({"v":1,"t":"announce","id":"ID","port":9,"gen":null})"),
        malformed("deeplyNested", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["),
        ReadCase { "nulByteInside",
            withId(R"({"v":1,"t":"announce","id":"ID","port":9,"gen":1})").insert(5, '\0'),
            ReadResult::Malformed },
        malformed("byteOrderMark",
            "\xEF\xBB\xBF{\"v\":1,\"t\":\"announce\",\"id\":\"ID\",\"port\":9,\"gen\":1}")),
    CaseName());

} // namespace
