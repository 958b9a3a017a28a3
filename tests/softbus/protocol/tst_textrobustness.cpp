// Texts from the service or a page that are no JSON object never throw and never read.
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/transferrecords.h"

#include "support/casename.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace SoftBus::Protocol;
using Internal::CommunicationContent;

// Starts from a fresh default record on each call, so one text can't leave fields behind for the
// next. Giving every record type the same plain function signature is what lets kReaders hold them
// in one table.
template<typename Record>
bool reads(const std::string& text)
{
    Record record;
    return readFromText(text, record);
}

// Every record that arrives as a whole text, LastModifiedTime among them because it insists
// on no key at all.
constexpr bool (*kReaders[])(const std::string&) = {
    &reads<DeviceResponse<DeviceInfo>>,
    &reads<DeviceResponse<DeviceInfoList>>,
    &reads<DeviceResponse<LastModifiedTime>>,
    &reads<LastModifiedTime>,
    &reads<NoticeStatus>,
    &reads<AckMsg>,
    &reads<AckProcess>,
    &reads<RecvUnread>,
    &reads<UnreadNumItem>,
    &reads<PingNearFieldResult>,
    &reads<DiscoverServiceInfoResult>,
    &reads<KFileTaskInfo>,
    &reads<MsgList>,
    &reads<OnlineReply>,
    &reads<SuccessReply>,
    &reads<DiscoverIdReply>,
    &reads<Operation>,
    &reads<CommunicationContent>,
    &reads<DeviceNameRequest>,
    &reads<SendMsgRequest>,
};

// Defined ahead of kCases because the ArrayRoot case concatenates it during static initialisation,
// which runs in definition order within a source file. The object itself is complete, so the
// surrounding array is what that case tests.
const std::string kEnvelope = R"({"operation":{"type":1,"ability":6},"body":""})";

struct Case
{
    const char* name;
    std::string text;

    // Prints the name alone, since some of the texts run to hundreds of thousands of characters
    // and would swamp a failure message.
    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

class UnreadableText : public ::testing::TestWithParam<Case>
{ };

TEST_P(UnreadableText, ReadsAsNoRecordWithoutThrowing)
{
    for (auto read : kReaders) {
        // Starting from true means a read that throws leaves ok set, so the second expectation
        // fails as well.
        bool ok = true;
        EXPECT_NO_THROW(ok = read(GetParam().text));
        EXPECT_FALSE(ok);
    }
}

// The explicit length 3 in NulCharacter matters: built from the pointer alone, the string would
// stop at the NUL and repeat UnclosedObject. ClosedArraysBeyondStackLimit is balanced, so its 5000
// levels are what has to be refused, not a missing bracket.
const Case kCases[] = {
    { "Empty", "" },
    { "Whitespace", " \n\t" },
    { "EmptyArray", "[]" },
    { "Number", "3" },
    { "Null", "null" },
    { "String", "\"{}\"" },
    { "True", "true" },
    { "ArrayRoot", "[" + kEnvelope + "]" },
    { "UnclosedObject", "{" },
    { "MissingValue", R"({"operation":})" },
    { "MissingColon", R"({"body" "x"})" },
    { "SingleQuotes", "{'body':'x'}" },
    { "TrailingComma", R"({"body":"x",})" },
    { "BareWord", R"({"body":x})" },
    { "LoneSurrogate", R"({"operation":{"type":1,"ability":6},"body":"\ud800"})" },
    { "NumberOverflowingDouble",
        R"({"operation":{"type":1,"ability":6},"body":"","taskId":1e400})" },
    { "NulCharacter", std::string("{\0}", 3) },
    { "ArraysBeyondStackLimit", R"({"body":"","operation":)" + std::string(100000, '[') },
    { "ClosedArraysBeyondStackLimit",
        R"({"body":"","operation":)" + std::string(5000, '[') + std::string(5000, ']') + "}" },
    { "ObjectsBeyondStackLimit",
        [] {
            // Built in a loop because the fill constructor of std::string repeats a single
            // character, not a piece such as an opening brace with its key.
            std::string text;
            for (int i = 0; i < 100000; ++i)
                text += R"({"a":)";
            return text;
        }() },
};

INSTANTIATE_TEST_SUITE_P(Texts, UnreadableText, ::testing::ValuesIn(kCases), CaseName());

TEST(TextRobustness, CommentsAreAllowed)
{
    CommunicationContent content;
    // Places a comment before the root, before the first key, between two members and before the
    // closing brace.
    ASSERT_TRUE(readFromText("// envelope\n{/* what */\"operation\":{\"type\":1,\"ability\":6},"
                             " // the body\n\"body\":\"b\" /* end */}",
        content));
    EXPECT_EQ(content.operation.ability, 6);
    EXPECT_EQ(content.body, QStringLiteral("b"));
}

// The 500 arrays sit inside the root object, so the parser goes 501 levels deep, and the key
// holding them belongs to no field of the envelope.
TEST(TextRobustness, NestingWithinTheLimitStillReads)
{
    CommunicationContent content;
    ASSERT_TRUE(readFromText(R"({"ignored":)" + std::string(500, '[') + std::string(500, ']')
            + R"(,"operation":{"type":2,"ability":3},"body":"b"})",
        content));
    EXPECT_EQ(content.operation.type, 2);
}

TEST(TextRobustness, StringsKeepEmbeddedNulCharacters)
{
    DeviceIdentify identity;
    ASSERT_TRUE(readFromText(
        R"({"app_id":"a","user_id":"u","device_id":"d","device_name":"x\u0000y"})", identity));
    // Three characters are x, NUL and y; a conversion through a C string would stop after x. This
    // is an assertion because at(1) below needs the length.
    ASSERT_EQ(identity.device_name.size(), 3);
    EXPECT_EQ(identity.device_name.at(1), QChar(0));
    // On the way out the NUL must become an escape again, not a raw byte or the end of the text.
    EXPECT_NE(writeToText(identity).find(R"("device_name":"x\u0000y")"), std::string::npos);
}

TEST(TextRobustness, InvalidUtf8InStringsStillReads)
{
    UnreadNumItem item;
    // The literal is split after \xfe because a hex escape takes in every hex digit that follows,
    // and b is one.
    ASSERT_TRUE(readFromText("{\"queue\":\"a\xff\xfe"
                             "b\",\"count\":1}",
        item));
    // Checks just the two ends, leaving open how many characters the two invalid bytes turn into.
    EXPECT_TRUE(item.queue.startsWith(QLatin1Char('a')));
    EXPECT_TRUE(item.queue.endsWith(QLatin1Char('b')));
    EXPECT_EQ(item.count, 1);
}

} // namespace
