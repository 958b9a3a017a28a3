/*
 * Pins down how a file transfer message is written, read back and shown to the page. The tests
 * pass records through toJson() for the wire, fromJson() for reading and toTaskStatusJson() for
 * the page's form. The task type does not travel on the wire, so tests of the page's form set it
 * themselves or derive it from the command word with taskTypeFromCmd(). The parameterised cases
 * cover members of the wrong type, cancel reasons and the limits of the file size.
 */
#include "support/casename.h"
#include "transfer/crossaccounttransfiledata.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace CrossAccountTransFile::Protocol;

QJsonObject parsed(const QString& text)
{
    // Text that is not a JSON object comes back as an empty object, so a broken form shows up as
    // missing members and not as a parse error.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

TEST(TransferMessage, WritesEveryMemberCompactly)
{
    CrossAccountTransFileData record;
    record.cmd = MsgWord::RequestTransFile;
    record.data.fname = QStringLiteral("a.docx");
    // The whole text is compared, so empty members must be written too, without spaces and with
    // the keys in sorted order. The task type has no member of its own.
    EXPECT_EQ(toJson(record),
        QStringLiteral(R"({"cmd":"request_transFile","data":{"cid":"","fid":"","fname":"a.docx",)"
                       R"("fsize":0,"reason":0},"taskId":""})"));
}

TEST(TransferMessage, RoundTripsAllFields)
{
    CrossAccountTransFileData record;
    record.taskType = MsgType::SendTransFile;
    record.cmd = MsgWord::SendTransFile;
    // The id is 2^64 - 1, more than a double or a signed 64-bit number can hold. It survives
    // because it travels as text.
    record.taskId = QStringLiteral("18446744073709551615");
    // The size is 2^53 + 1, the first whole number a double cannot hold: a trip through double
    // would bring back 9007199254740992. The name checks the escaping of quotes and text outside
    // ASCII.
    record.data = { QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("报告 \"v2\".docx"),
        9007199254740993LL, -7, QString() };
    CrossAccountTransFileData back;
    ASSERT_TRUE(fromJson(toJson(record).toUtf8(), back));
    // The record was written as SendTransFile, yet the reader leaves the type at None; the
    // receiver has to derive it from cmd.
    EXPECT_EQ(back.taskType, MsgType::None);
    EXPECT_EQ(back.cmd, record.cmd);
    EXPECT_EQ(back.taskId, record.taskId);
    EXPECT_EQ(back.data.cid, record.data.cid);
    EXPECT_EQ(back.data.fid, record.data.fid);
    EXPECT_EQ(back.data.fname, record.data.fname);
    EXPECT_EQ(back.data.fsize, record.data.fsize);
    EXPECT_EQ(back.data.reason, record.data.reason);
}

// One text for fromJson() and what should come of it. The defaults of the last three members are
// what a record holds when the text names no usable value, so a case spells out only what differs.
struct ContentCase
{
    const char* name;
    const char* text;
    bool accepted;
    const char* taskId = "";
    qint64 fsize = 0;
    const char* fname = "";
    // GoogleTest prints parameters with this operator, so a failure shows the case's name instead
    // of the raw bytes of the struct.
    friend std::ostream& operator<<(std::ostream& os, const ContentCase& c) { return os << c.name; }
};

class TransferContent : public ::testing::TestWithParam<ContentCase>
{ };

TEST_P(TransferContent, ReadsByTheMemberRules)
{
    const ContentCase& c = GetParam();
    CrossAccountTransFileData record;
    EXPECT_EQ(fromJson(QByteArray(c.text), record), c.accepted);
    // The record is not checked after a refused read, so these cases promise nothing about its
    // content.
    if (!c.accepted)
        return;
    EXPECT_EQ(record.taskId, QString::fromUtf8(c.taskId));
    EXPECT_EQ(record.data.fsize, c.fsize);
    EXPECT_EQ(record.data.fname, QString::fromUtf8(c.fname));
}

// Only a root that is not an object, or a cmd that is missing or not text, makes the read fail
// here. Elsewhere a member of the wrong type keeps its default and its neighbours are still read:
// a size of 12.5 gives 0, not 12, while the name beside it arrives. 12.0 counts as the whole
// number 12.
INSTANTIATE_TEST_SUITE_P(Contents, TransferContent,
    ::testing::Values(
        ContentCase { "full",
            R"({"cmd":"send_transFile","taskId":"5","data":{"fname":"a","fsize":12}})", true, "5",
            12, "a" },
        ContentCase { "cmdMissing", R"({"taskId":"5","data":{"fname":"a"}})", false },
        ContentCase { "cmdNumber", R"({"cmd":30,"taskId":"5"})", false },
        ContentCase { "notJson", "request_transFile", false },
        ContentCase { "rootArray", R"(["cmd"])", false },
        ContentCase {
            "dataArrayKeepsDefaults", R"({"cmd":"x","data":[{"fname":"a"}]})", true, "", 0, "" },
        ContentCase { "fractionalSize", R"({"cmd":"x","data":{"fsize":12.5,"fname":"a"}})", true,
            "", 0, "a" },
        ContentCase { "sizeAsText", R"({"cmd":"x","data":{"fsize":"12"}})", true, "", 0, "" },
        ContentCase {
            "integralRealSize", R"({"cmd":"x","data":{"fsize":12.0}})", true, "", 12, "" },
        ContentCase { "taskIdNumberIsIgnored", R"({"cmd":"x","taskId":5})", true, "", 0, "" },
        ContentCase {
            "nameNumberIsIgnored", R"({"cmd":"x","data":{"fname":1,"fsize":3}})", true, "", 3, "" },
        ContentCase {
            "commentsAllowed", "{/* note */ \"cmd\":\"x\", \"taskId\":\"t\"}", true, "t", 0, "" }),
    CaseName());

TEST(TransferContent, ReasonIsNarrowedTo32Bits)
{
    CrossAccountTransFileData record;
    ASSERT_TRUE(fromJson(R"({"cmd":"reject_transFile","data":{"reason":4294967298}})", record));
    // 4294967298 is 2^32 + 2, so keeping the low 32 bits leaves 2.
    EXPECT_EQ(record.data.reason, 2);
}

TEST(TransferFileInfo, StandAloneReadNeedsAnObject)
{
    TransFileInfo info;
    // An empty array is valid JSON but no object, and an empty text is no JSON at all; both are
    // refused. The object below leaves out cid, which then reads as empty.
    EXPECT_FALSE(fromJson(QByteArray("[]"), info));
    EXPECT_FALSE(fromJson(QByteArray(""), info));
    ASSERT_TRUE(fromJson(QByteArray(R"({"fid":"f","fname":"n","fsize":3,"reason":1})"), info));
    EXPECT_EQ(info.cid, QString());
    EXPECT_EQ(info.fid, QStringLiteral("f"));
    EXPECT_EQ(info.fsize, 3);
    EXPECT_EQ(info.reason, 1);
}

TEST(TransferWords, OnlyTheSixExactWordsHaveCodes)
{
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("request_transFile")), 30);
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("agree_transFile")), 10);
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("reject_transFile")), 11);
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("send_transFile")), 31);
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("cancel_transFile")), 32);
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("finish_transFile")), 12);
    // Case and trailing spaces count: the word is neither folded nor trimmed, and a word that is
    // not known gives 0.
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("Request_TransFile")), 0);
    EXPECT_EQ(taskTypeFromCmd(QStringLiteral("request_transFile ")), 0);
    EXPECT_EQ(taskTypeFromCmd(QString()), 0);

    CrossAccountTransFileData record;
    // Reading does not judge the word. An unknown one is accepted as text and shows itself only as
    // type 0 afterwards.
    EXPECT_TRUE(fromJson(R"({"cmd":"REQUEST_TRANSFILE"})", record));
    EXPECT_EQ(taskTypeFromCmd(record.cmd), 0);
}

TEST(TransferPageForm, CarriesTaskFileAndDevice)
{
    CrossAccountTransFileData record;
    record.taskType = MsgType::AgreeTransFile;
    record.taskId = QStringLiteral("77");
    record.data = { QStringLiteral("cid"), QStringLiteral("fid"), QStringLiteral("n.pdf"), 2048, 3,
        QString() };
    SoftBus::Protocol::DeviceInfo device;
    device.identify_info.device_id = QStringLiteral("D");
    device.net_info.ports = { 7000 };
    device.os_info.brand = QStringLiteral("B");

    // The page's form is flat and has its own names: fid, fname and fsize become fileId, fileName
    // and fileSize, next to the task's members and not under "data".
    const QJsonObject page = parsed(toTaskStatusJson(record, device));
    EXPECT_EQ(page.value(QStringLiteral("taskType")).toInt(), 10);
    EXPECT_EQ(page.value(QStringLiteral("taskId")).toString(), QStringLiteral("77"));
    EXPECT_EQ(page.value(QStringLiteral("reason")).toInt(), 3);
    EXPECT_EQ(page.value(QStringLiteral("fileId")).toString(), QStringLiteral("fid"));
    EXPECT_EQ(page.value(QStringLiteral("cid")).toString(), QStringLiteral("cid"));
    EXPECT_EQ(page.value(QStringLiteral("fileName")).toString(), QStringLiteral("n.pdf"));
    EXPECT_EQ(page.value(QStringLiteral("fileSize")).toInt(), 2048);
    const QJsonObject deviceInfo = page.value(QStringLiteral("deviceInfo")).toObject();
    // keys() returns the names sorted, so the expected list must stay in alphabetical order.
    // Comparing the full list also catches a member that is added, not just one that goes missing.
    EXPECT_EQ(deviceInfo.keys(),
        (QStringList { QStringLiteral("ability_info"), QStringLiteral("additional_info"),
            QStringLiteral("client_info"), QStringLiteral("ext"), QStringLiteral("identify_info"),
            QStringLiteral("last_modified_time"), QStringLiteral("net_info"),
            QStringLiteral("os_info"), QStringLiteral("register_time"),
            QStringLiteral("status") }));
    EXPECT_EQ(deviceInfo.value(QStringLiteral("identify_info"))
                  .toObject()
                  .value(QStringLiteral("device_id")),
        QStringLiteral("D"));
    // The brand field goes out under the key "branch". The two spellings differ, so renaming
    // either one to match has to take the page's form into account.
    EXPECT_EQ(
        deviceInfo.value(QStringLiteral("os_info")).toObject().value(QStringLiteral("branch")),
        QStringLiteral("B"));
}

// A cancel says why the sender withdrew; the receiver's page hears the text as "reason".
struct CancelReasonCase
{
    const char* name;
    // What the sender's cancel carries: a text of its own, or (nullptr) an older sender's number.
    const char* written;
    // The "reason" member of the message on the wire (compact JSON).
    const char* onWire;
    // What the bubble hears as "reason" (compact JSON).
    const char* heard;
    friend std::ostream& operator<<(std::ostream& os, const CancelReasonCase& c)
    {
        return os << c.name;
    }
};

class CancelReasons : public ::testing::TestWithParam<CancelReasonCase>
{ };

TEST_P(CancelReasons, OnlyTheThreeKnownReasonsTravelAndReachThePage)
{
    CrossAccountTransFileData record;
    record.cmd = MsgWord::CancelTransFile;
    record.taskId = QStringLiteral("9");
    // With nullptr the text stays unset and the writer falls back to the number, which is 0 here.
    if (GetParam().written)
        record.data.cancelReason = QString::fromUtf8(GetParam().written);
    const QString wire = toJson(record);
    const QJsonObject data = parsed(wire).value(QStringLiteral("data")).toObject();
    // The value is wrapped in an object because QJsonDocument takes only an object or an array at
    // its root. Comparing compact text also tells types apart: {"r":0} is a number,
    // {"r":"expired"} a text.
    EXPECT_EQ(
        QJsonDocument(QJsonObject { { QStringLiteral("r"), data.value(QStringLiteral("reason")) } })
            .toJson(QJsonDocument::Compact),
        QByteArray("{\"r\":") + GetParam().onWire + "}");

    CrossAccountTransFileData back;
    ASSERT_TRUE(fromJson(wire.toUtf8(), back));
    // The type has to be set before the page's form is built, since only a cancellation carries a
    // text reason there.
    back.taskType = taskTypeFromCmd(back.cmd);
    const QJsonObject page = parsed(toTaskStatusJson(back, {}));
    EXPECT_EQ(
        QJsonDocument(QJsonObject { { QStringLiteral("r"), page.value(QStringLiteral("reason")) } })
            .toJson(QJsonDocument::Compact),
        QByteArray("{\"r\":") + GetParam().heard + "}");
    EXPECT_EQ(back.data.reason, 0) << "no number stands in for the text";
}

// The match is exact, so "Expired" fares like the unknown "gone": the writer already replaces it
// with 0, and the text never gets onto the wire.
INSTANTIATE_TEST_SUITE_P(Reasons, CancelReasons,
    ::testing::Values(CancelReasonCase { "Expired", "expired", "\"expired\"", "\"expired\"" },
        CancelReasonCase { "Withdrawn", "withdrawn", "\"withdrawn\"", "\"withdrawn\"" },
        CancelReasonCase { "SignedOut", "signedOut", "\"signedOut\"", "\"signedOut\"" },
        CancelReasonCase { "UnknownTextIsLeftOut", "gone", "0", "0" },
        CancelReasonCase { "CaseCounts", "Expired", "0", "0" },
        CancelReasonCase { "OlderSender", nullptr, "0", "0" }),
    CaseName());

TEST(RequestSizes, ARequestThatNamesNoSizeReachesThePageWithout)
{
    // Four ways to name no size: no member, a 0, a text instead of a number, and no data at all.
    // In each the page must find the member absent, not set to 0.
    for (const char* text : { R"({"cmd":"request_transFile","data":{"fname":"a"}})",
             R"({"cmd":"request_transFile","data":{"fname":"a","fsize":0}})",
             R"({"cmd":"request_transFile","data":{"fname":"a","fsize":"12"}})",
             R"({"cmd":"request_transFile"})" }) {
        CrossAccountTransFileData record;
        ASSERT_TRUE(fromJson(QByteArray(text), record)) << text;
        record.taskType = taskTypeFromCmd(record.cmd);
        EXPECT_FALSE(parsed(toTaskStatusJson(record, {})).contains(QStringLiteral("fileSize")))
            << text;
    }
}

TEST(CancelReasons, AnOlderReceiverReadsTheTextAsNoReason)
{
    TransFileInfo info;
    // A text where a number is expected leaves the reason at 0 without failing the read, so the
    // name beside it still arrives.
    ASSERT_TRUE(fromJson(QByteArray(R"({"fname":"a","reason":"expired"})"), info));
    EXPECT_EQ(info.reason, 0);
    EXPECT_EQ(info.fname, QStringLiteral("a"));
    CrossAccountTransFileData reject;
    reject.taskType = MsgType::RejectTransFile;
    ASSERT_TRUE(fromJson(R"({"cmd":"reject_transFile","data":{"reason":"expired"}})", reject));
    // A missing member would be an undefined value and not equal QJsonValue(0), so this also
    // checks that the number is present.
    EXPECT_EQ(parsed(toTaskStatusJson(reject, {})).value(QStringLiteral("reason")), QJsonValue(0))
        << "only a cancellation carries a text reason to the page";
}

// A request's size reaches the bubble only when the sender named one a page number holds; its
// 0 is what older senders wrote for every request.
struct RequestSizeCase
{
    const char* name;
    qint64 fsize;
    bool shown;
    friend std::ostream& operator<<(std::ostream& os, const RequestSizeCase& c)
    {
        return os << c.name;
    }
};

class RequestSizes : public ::testing::TestWithParam<RequestSizeCase>
{ };

TEST_P(RequestSizes, TheRequestCarriesItsSizeOnlyWhenKnown)
{
    CrossAccountTransFileData record;
    record.cmd = MsgWord::RequestTransFile;
    record.data.fsize = GetParam().fsize;
    CrossAccountTransFileData back;
    // The size goes through the writer and the reader before the page's form is built, so each
    // case covers the whole path from sender to page.
    ASSERT_TRUE(fromJson(toJson(record).toUtf8(), back));
    back.taskType = taskTypeFromCmd(back.cmd);
    const QJsonObject page = parsed(toTaskStatusJson(back, {}));
    EXPECT_EQ(page.contains(QStringLiteral("fileSize")), GetParam().shown);
    if (GetParam().shown) {
        // Numbers in the page's form are doubles. The comparison is exact because a size is shown
        // only up to MaxPageFileSize.
        EXPECT_EQ(page.value(QStringLiteral("fileSize")).toDouble(), double(GetParam().fsize));
    }
}

// The limit itself is still shown and one byte more is not. UnknownFileSize, 0 and a negative size
// are all hidden in the same way.
INSTANTIATE_TEST_SUITE_P(Sizes, RequestSizes,
    ::testing::Values(RequestSizeCase { "NoneNamed", UnknownFileSize, false },
        RequestSizeCase { "ZeroIsNoSize", 0, false }, RequestSizeCase { "Some", 58982400, true },
        RequestSizeCase { "LargestExact", MaxPageFileSize, true },
        RequestSizeCase { "BeyondExact", MaxPageFileSize + 1, false },
        RequestSizeCase { "Negative", -5, false }),
    CaseName());

} // namespace
