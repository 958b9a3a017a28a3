#include "pagecalls.h"

#include "jsbridge/kcrossaccountjshandle.h"
#include "jsbridge/kcrossaccountutils.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "zavlite/kfilefilter.h"
#include "zavlite/ui/klitestyle.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

#include <memory>

using namespace PageCalls;

namespace {

const QString kOpenFile = QStringLiteral("KCrossAccountJsHandle::openCloudFile: ");
const QString kOpenLocation = QStringLiteral("KCrossAccountJsHandle::openCloudLocation: ");

// Takes the host's "zavlumo:" URLs instead of the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // QDesktopServices calls the handler by the name of its slot, so open must stay a slot with
    // that name and the class needs its moc output.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("zavlumo"), this, "open"); }
    // Unregistered here so that the desktop services do not keep an object that is gone.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("zavlumo")); }

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// The channel outlives the tests, so recorded calls are dropped before each one. Refusal and the
// proxy are reset afterwards, which also happens when an ASSERT ended the test early.
class PageMethods : public ::testing::Test
{
protected:
    void SetUp() override { m_channel.clearCalls(); }
    void TearDown() override
    {
        m_channel.setRefuseCalls(false);
        // Tests may set the proxy to null; without this, later tests would find no cloud service.
        hostApp()->setCloudSvrProxy(&m_channel);
    }

    // Picks the recorded calls to one host function, in the order they were placed, so that calls
    // to other functions do not disturb a count.
    QList<KFakeCloudSvrProxy::Call> callsOf(const QString& function) const
    {
        QList<KFakeCloudSvrProxy::Call> result;
        for (const auto& c : m_channel.calls()) {
            if (c.function == function)
                result.append(c);
        }
        return result;
    }

    KFakeCloudSvrProxy& m_channel = processChannel();
    KCrossAccountJsHandle m_handle { nullptr, nullptr, nullptr };
};

struct FileIdCase
{
    const char* name;
    QString fileId;
    // True when openCloudFile accepts the id. openCloudLocation accepts the same ids and the empty
    // one as well.
    bool plain;
};

// The ids mark the borders of a plain id: 128 letters pass and 129 do not, '-' and '_' pass, while
// '&', '/', '%', a space and a line break are refused. A full-width digit is refused too, although
// Unicode counts it as a digit.
class FileIds : public PageMethods, public ::testing::WithParamInterface<FileIdCase>
{ };

TEST_P(FileIds, OpeningTheFileUsesOnlyAPlainId)
{
    // Has to exist before the call, or the URL would go to the real desktop.
    UrlRecorder desktop;
    LogCapture log;
    const QJsonObject reply = call(m_handle, &KCrossAccountJsHandle::openCloudFile,
        { { QStringLiteral("fileId"), GetParam().fileId } });
    EXPECT_EQ(reply, QJsonObject({ { QStringLiteral("result"), GetParam().plain } }));
    if (GetParam().plain) {
        ASSERT_EQ(desktop.urls.size(), 1);
        // The id goes into the URL as it stands: "Fx-19_az" must give
        // "type=open&fileid=Fx-19_az/". An accepted "F1&type=delete" would add a second type
        // parameter, which is why such ids are refused.
        EXPECT_EQ(desktop.urls.first().toString(),
            QStringLiteral("zavlumo:////type=open&fileid=%1/").arg(GetParam().fileId));
        EXPECT_EQ(
            log.texts(), QStringList { kOpenFile + QStringLiteral("fileId:") + GetParam().fileId });
        return;
    }
    EXPECT_TRUE(desktop.urls.isEmpty());
    const QStringList lines = log.texts();
    // A refused id leaves three lines: the id, the reason and the general error. ASSERT is needed
    // because the lines are then read by index.
    ASSERT_EQ(lines.size(), 3);
    // Only the start is compared, which leaves open how the refused id itself is written.
    EXPECT_TRUE(lines[0].startsWith(kOpenFile + QStringLiteral("fileId:")));
    EXPECT_EQ(lines[1], kOpenFile + QStringLiteral("fileId is not a plain id"));
    EXPECT_EQ(lines[2], kOpenFile + QStringLiteral("openCloudFile error"));
}

TEST_P(FileIds, ShowingTheFileInTheCloudDiskUsesOnlyAPlainId)
{
    // The id is a field of its own record there: an empty one still shows the cloud disk.
    const bool accepted = GetParam().plain || GetParam().fileId.isEmpty();
    LogCapture log;
    const QJsonObject reply = call(m_handle, &KCrossAccountJsHandle::openCloudLocation,
        { { QStringLiteral("fileId"), GetParam().fileId } });
    EXPECT_EQ(reply, QJsonObject({ { QStringLiteral("result"), accepted } }));
    const auto calls = callsOf(QStringLiteral("openCloudDisk"));
    if (!accepted) {
        // Looks at all recorded calls, not just openCloudDisk, so a refused id must not reach the
        // host by another function either.
        EXPECT_TRUE(m_channel.calls().isEmpty());
        const QStringList lines = log.texts();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[1], kOpenLocation + QStringLiteral("fileId is not a plain id"));
        EXPECT_EQ(lines[2], kOpenLocation + QStringLiteral("openCloudDisk error"));
        return;
    }
    ASSERT_EQ(calls.size(), 1);
    const auto& placed = calls.first();
    EXPECT_EQ(placed.typeName, QStringLiteral("OpenCloudDiskArg"));
    // The lines below read through this pointer, so a call with another kind of argument has to
    // end the test here.
    ASSERT_NE(placed.openCloudDiskArg(), nullptr);
    EXPECT_EQ(placed.openCloudDiskArg()->fileId, GetParam().fileId.toStdString());
    EXPECT_EQ(placed.openCloudDiskArg()->groupId, "");
    EXPECT_EQ(placed.openCloudDiskArg()->openFrom, "CrossAccountTrans");
    EXPECT_TRUE(placed.openCloudDiskArg()->extraParam.empty());
    // Without receiver and slot no answer from the host is awaited; the "result" in the reply says
    // no more than that the call was placed.
    EXPECT_EQ(placed.receiver, nullptr);
    EXPECT_TRUE(placed.slot.isEmpty());
    EXPECT_EQ(
        log.texts(), QStringList { kOpenLocation + QStringLiteral("fileId:") + GetParam().fileId });
}

// Ids travel from other computers and from the page into a URL and a host call.
INSTANTIATE_TEST_SUITE_P(Ids, FileIds,
    ::testing::Values(FileIdCase { "Plain", QStringLiteral("Fx-19_az"), true },
        FileIdCase { "Longest", QString(128, QLatin1Char('a')), true },
        FileIdCase { "Empty", QString(), false },
        FileIdCase { "TooLong", QString(129, QLatin1Char('a')), false },
        FileIdCase { "AddsAParameter", QStringLiteral("F1&type=delete"), false },
        FileIdCase { "EndsThePath", QStringLiteral("F1/?x=1"), false },
        FileIdCase { "PercentEncoded", QStringLiteral("F1%26type%3Ddelete"), false },
        FileIdCase { "Space", QStringLiteral("F1 x"), false },
        FileIdCase { "LineBreak", QStringLiteral("F1\nx"), false },
        FileIdCase { "NotAscii", QStringLiteral("文件1"), false },
        FileIdCase { "FullWidthDigit", QStringLiteral("F\uFF11"), false }),
    CaseName());

// The id is plain, so the log holds two lines and not three: the id and the general error, with no
// line about the id's form.
TEST_F(PageMethods, CloudDiskCallThatIsNotPlacedAnswersFalse)
{
    m_channel.setRefuseCalls(true);
    LogCapture log;
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::openCloudLocation,
                  { { QStringLiteral("fileId"), QStringLiteral("F1") } }),
        QJsonObject({ { QStringLiteral("result"), false } }));
    EXPECT_EQ(log.texts(),
        (QStringList { kOpenLocation + QStringLiteral("fileId:F1"),
            kOpenLocation + QStringLiteral("openCloudDisk error") }));
}

TEST_F(PageMethods, CloudDiskWithoutCloudServiceAnswersFalse)
{
    // Unlike a refusing channel, this leaves the handle with no service to ask, so no call can be
    // recorded. TearDown puts the proxy back.
    hostApp()->setCloudSvrProxy(nullptr);
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::openCloudLocation,
                  { { QStringLiteral("fileId"), QStringLiteral("F1") } }),
        QJsonObject({ { QStringLiteral("result"), false } }));
    EXPECT_TRUE(m_channel.calls().isEmpty());
}

// The expected values are std::string because the host call carries its arguments as a map of
// strings, whatever JSON type the page used.
struct TransferHelperCase
{
    const char* name;
    QJsonObject args;
    std::string fileId;
    std::string fileName;
    std::string fileSize;
};

class TransferHelper : public PageMethods, public ::testing::WithParamInterface<TransferHelperCase>
{ };

TEST_P(TransferHelper, HandsTheFileToTheHostsTransferHelper)
{
    // True means that the call was placed. How the transfer helper fared comes later, through the
    // slot checked below.
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::sendFileByTransferHelper, GetParam().args),
        QJsonObject({ { QStringLiteral("result"), true } }));
    ASSERT_EQ(m_channel.calls().size(), 1);
    const auto& placed = m_channel.lastCall();
    EXPECT_EQ(placed.function, QStringLiteral("lumoIpcCall"));
    EXPECT_EQ(placed.typeName, QStringLiteral("LumoIpcArg"));
    // The handle itself is the receiver, and the slot is given by name, so renaming the slot
    // without changing this text would lose the reply.
    EXPECT_EQ(placed.receiver, &m_handle);
    EXPECT_EQ(placed.slot, QStringLiteral("onSendFileByTransferHelperCallBack"));
    ASSERT_NE(placed.lumoIpcArg(), nullptr);
    EXPECT_EQ(placed.lumoIpcArg()->nameSpace, "");
    EXPECT_EQ(placed.lumoIpcArg()->method, "sendFileByTransferHelper");
    // The whole map is compared, so an extra or a missing key fails. The four keys are there even
    // when the page gave nothing: the three file values are then empty and "src" is still
    // "crossAccount".
    const std::map<std::string, std::string> expected { { "fileId", GetParam().fileId },
        { "fileName", GetParam().fileName }, { "fileSize", GetParam().fileSize },
        { "src", "crossAccount" } };
    EXPECT_EQ(placed.lumoIpcArg()->argMap, expected);
}

// "SizeAsNumber" passes 12345 as a JSON number and expects the text "12345", the same as for a
// size given as text. The name with '&' and Chinese letters must arrive unencoded, in UTF-8.
INSTANTIATE_TEST_SUITE_P(Arguments, TransferHelper,
    ::testing::Values(TransferHelperCase { "NothingGiven", {}, "", "", "" },
        TransferHelperCase { "AllGiven",
            { { QStringLiteral("fileId"), QStringLiteral("F1") },
                { QStringLiteral("fileName"), QStringLiteral("报告 a&b.docx") },
                { QStringLiteral("fileSize"), QStringLiteral("12345") } },
            "F1", "报告 a&b.docx", "12345" },
        TransferHelperCase {
            "SizeAsNumber", { { QStringLiteral("fileSize"), 12345 } }, "", "", "12345" }),
    CaseName());

struct HelperFailureCase
{
    const char* name;
    // True: the service is there but refuses the call. False: there is no service at all.
    bool withCloudService;
    const char* logLine;
};

class TransferHelperFailures : public PageMethods,
                               public ::testing::WithParamInterface<HelperFailureCase>
{ };

TEST_P(TransferHelperFailures, CallThatIsNotPlacedAnswersFalse)
{
    // The two ways to fail end in the same reply, so the log line is what tells them apart.
    if (GetParam().withCloudService)
        m_channel.setRefuseCalls(true);
    else
        hostApp()->setCloudSvrProxy(nullptr);
    LogCapture log;
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::sendFileByTransferHelper, {}),
        QJsonObject({ { QStringLiteral("result"), false } }));
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral("KCrossAccountJsHandle::sendFileByTransferHelper: ")
            + QLatin1String(GetParam().logLine) });
    // The channel records a call even when it refuses it, so one call is expected there, and none
    // without a service.
    EXPECT_EQ(m_channel.calls().size(), GetParam().withCloudService ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, TransferHelperFailures,
    ::testing::Values(HelperFailureCase { "NoCloudService", false, "kcoreApp is null" },
        HelperFailureCase { "Refused", true, "sendFileByTransferHelper is error" }),
    CaseName());

// The reply is good only when ok is true and code is 0. "HostRefused" has ok true with code 4 and
// must still be logged.
struct HelperReplyCase
{
    const char* name;
    bool ok;
    int code;
    const char* logged; // null: nothing
};

class TransferHelperReplies : public PageMethods,
                              public ::testing::WithParamInterface<HelperReplyCase>
{ };

TEST_P(TransferHelperReplies, OnlyAFailedReplyIsWrittenDown)
{
    call(m_handle, &KCrossAccountJsHandle::sendFileByTransferHelper, {});
    // The id ties the reply to the call just placed, and it appears again in the expected log
    // line.
    const QString requestId = m_channel.lastCall().requestId;
    // Started after the request, so that lines written while placing it do not count as lines of
    // the reply.
    LogCapture log;
    ASSERT_TRUE(m_channel.deliverReply(
        requestId, GetParam().ok, KFakeCloudSvrProxy::result(GetParam().code)));
    // Renaming the handle serves as an end mark. Queued calls to one object run in the order they
    // were posted, so the name changes after the reply's slot has run. The spy exists before the
    // event loop runs and cannot miss the change.
    QSignalSpy delivered(&m_handle, &QObject::objectNameChanged);
    // The reply is queued; one more queued call behind it shows that it has run.
    QMetaObject::invokeMethod(
        &m_handle, [this] { m_handle.setObjectName(QStringLiteral("done")); },
        Qt::QueuedConnection);
    ASSERT_TRUE(delivered.wait(5000));
    const QString tag
        = QStringLiteral("KCrossAccountJsHandle::onSendFileByTransferHelperCallBack: ");
    if (!GetParam().logged) {
        // This means something only because the wait above has succeeded; before it, the log would
        // be empty for a failed reply too.
        EXPECT_TRUE(log.texts().isEmpty());
        return;
    }
    EXPECT_EQ(log.texts(),
        QStringList { tag + QStringLiteral("requestId:") + requestId + QLatin1Char(' ')
            + QLatin1String(GetParam().logged) });
}

INSTANTIATE_TEST_SUITE_P(Replies, TransferHelperReplies,
    ::testing::Values(HelperReplyCase { "Succeeded", true, 0, nullptr },
        HelperReplyCase { "CallFailed", false, 0, "ok:false code:0" },
        HelperReplyCase { "HostRefused", true, 4, "ok:true code:4" }),
    CaseName());

// Records the suffixes it is asked about.
class RecordingFilter : public KFileFilter
{
public:
    // Notes the suffix and leaves the answer to the base class, so the tests see the built-in list
    // of kinds and not one made up here.
    bool isSupportExt(const QString& suffix) const override
    {
        asked.append(suffix);
        return KFileFilter::isSupportExt(suffix);
    }
    // Mutable because isSupportExt is const and still has to write down what it was asked.
    mutable QStringList asked;
};

struct OpenCase
{
    const char* name;
    const char* fileName;
    const char* suffixAsked; // null: the filter is not asked
    bool result;
    const char* lastLine; // null: none after "fileName:"
};

class FileKinds : public ::testing::TestWithParam<OpenCase>
{
protected:
    void SetUp() override { KFileFilter::setInstance(&m_filter); }
    // Runs before m_filter is destroyed, so the global instance does not point to a filter that is
    // gone.
    void TearDown() override { KFileFilter::setInstance(m_builtIn); }

    // Read while the fixture is constructed, which is before SetUp puts the recording filter in
    // its place. Reading it later would save the wrong filter.
    KFileFilter* m_builtIn = KFileFilter::instance();
    RecordingFilter m_filter;
    KCrossAccountJsHandle m_handle { nullptr, nullptr, nullptr };
};

TEST_P(FileKinds, FilterIsAskedAboutTheTextAfterTheLastDotAsItStands)
{
    LogCapture log;
    const QString fileName = QString::fromUtf8(GetParam().fileName);
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::isFileOpen,
                  { { QStringLiteral("fileName"), fileName } }),
        QJsonObject({ { QStringLiteral("result"), GetParam().result } }));
    // The list must match exactly: one question at most, with upper and lower case kept, and none
    // when there is no suffix.
    EXPECT_EQ(m_filter.asked,
        GetParam().suffixAsked ? QStringList { QString::fromUtf8(GetParam().suffixAsked) }
                               : QStringList());
    const QString tag = QStringLiteral("KCrossAccountJsHandle::isFileOpen: ");
    // A supported name leaves just the "fileName:" line; a refused one adds a second line with the
    // reason.
    QStringList expected { tag + QStringLiteral("fileName:") + fileName };
    if (GetParam().lastLine)
        expected.append(tag + QLatin1String(GetParam().lastLine));
    EXPECT_EQ(log.texts(), expected);
}

// "backup.tar.gz" is asked about as "gz", not "tar.gz". "DOCX" and "Jpeg" reach the filter
// unchanged and are supported, so ignoring case is the filter's work. "README" and "report." have
// nothing after a dot, so the filter is not asked.
INSTANTIATE_TEST_SUITE_P(Names, FileKinds,
    ::testing::Values(OpenCase { "NoDot", "README", nullptr, false, "suffix is empty" },
        OpenCase { "TrailingDot", "report.", nullptr, false, "suffix is empty" },
        OpenCase { "Missing", "", nullptr, false, "suffix is empty" },
        OpenCase { "TarGz", "backup.tar.gz", "gz", false, "isSupportExt is false" },
        OpenCase { "UpperCase", "报告.DOCX", "DOCX", true, nullptr },
        OpenCase { "Picture", "photo.Jpeg", "Jpeg", true, nullptr },
        OpenCase { "Unknown", "setup.exe", "exe", false, "isSupportExt is false" }),
    CaseName());

TEST(FileKindsWithoutFilter, AnswersFalse)
{
    // Kept so that the shared filter can be put back as soon as the reply is there; later tests
    // need it.
    KFileFilter* builtIn = KFileFilter::instance();
    KFileFilter::setInstance(nullptr);
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    LogCapture log;
    const QJsonObject reply = call(handle, &KCrossAccountJsHandle::isFileOpen,
        { { QStringLiteral("fileName"), QStringLiteral("a.docx") } });
    KFileFilter::setInstance(builtIn);
    EXPECT_EQ(reply, QJsonObject({ { QStringLiteral("result"), false } }));
    // The second line, after the one with the file name. value() yields an empty string if it is
    // missing, so the check fails without reading past the end.
    EXPECT_EQ(log.texts().value(1),
        QStringLiteral("KCrossAccountJsHandle::isFileOpen: fileFilter is null"));
}

struct BasicInfoCase
{
    const char* name;
    QVariantMap initData;
    QJsonObject reply;
};

class BasicInfo : public ::testing::TestWithParam<BasicInfoCase>
{ };

TEST_P(BasicInfo, RepliesThePanelsFileAsText)
{
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    // A handle that never had init data and one given an empty map are to answer alike; the first
    // case passes an empty map.
    handle.setInitData(GetParam().initData);
    EXPECT_EQ(call(handle, &KCrossAccountJsHandle::getBasicInfo, {}), GetParam().reply);
}

// The reply has the same four keys in both cases. Missing values become empty strings instead of
// being left out, and a key the page does not know, such as "other", is not passed on.
INSTANTIATE_TEST_SUITE_P(InitData, BasicInfo,
    ::testing::Values(
        BasicInfoCase { "BubbleWithoutInitData", {},
            { { QStringLiteral("source"), QString() }, { QStringLiteral("fileId"), QString() },
                { QStringLiteral("fileName"), QString() },
                { QStringLiteral("fileSize"), QString() } } },
        BasicInfoCase { "SearchPanel",
            { { QStringLiteral("source"), QStringLiteral("cloud") },
                { QStringLiteral("fileId"), QStringLiteral("F1") },
                { QStringLiteral("fileName"), QStringLiteral("a.docx") },
                { QStringLiteral("fileSize"), QStringLiteral("12345") },
                { QStringLiteral("other"), QStringLiteral("x") } },
            { { QStringLiteral("source"), QStringLiteral("cloud") },
                { QStringLiteral("fileId"), QStringLiteral("F1") },
                { QStringLiteral("fileName"), QStringLiteral("a.docx") },
                { QStringLiteral("fileSize"), QStringLiteral("12345") } } }),
    CaseName());

// The scheme serves only plain icon names; any other name gets no address at all.
QJsonObject iconPath(const QString& name)
{
    return { { QStringLiteral("path"),
        name.isEmpty()
            ? QString()
            : QStringLiteral("crossaccounttransferimg://:/shared/format_icon/") + name } };
}

struct IconCase
{
    const char* name;
    QJsonObject args;
    QJsonObject data;
};

class SkinIcons : public ::testing::TestWithParam<IconCase>
{ };

TEST_P(SkinIcons, EachNameGetsItsIconPathOnce)
{
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    EXPECT_EQ(call(handle, &KCrossAccountJsHandle::getSkinIcon, GetParam().args),
        QJsonObject({ { QStringLiteral("data"), GetParam().data } }));
}

INSTANTIATE_TEST_SUITE_P(Icons, SkinIcons,
    ::testing::Values(
        IconCase { "RepeatedAndEmptyName",
            { { QStringLiteral("icons"),
                QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("doc") } },
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("doc") } },
                    QJsonObject() } } },
            { { QStringLiteral("doc"), iconPath(QStringLiteral("doc")) },
                { QString(), iconPath(QString()) } } },
        IconCase { "NameThatClimbsOut",
            { { QStringLiteral("icons"),
                QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("../x.png") } },
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("a/b.png") } } } } },
            { { QStringLiteral("../x.png"), iconPath(QString()) },
                { QStringLiteral("a/b.png"), iconPath(QString()) } } },
        IconCase { "NoIcons", {}, {} },
        IconCase { "IconsNotAList", { { QStringLiteral("icons"), QStringLiteral("doc") } }, {} }),
    CaseName());

struct HeightCase
{
    const char* name;
    double scale;
    // Undefined stands for a page that sends no height at all.
    QJsonValue height;
    // 0: the window keeps the height it had.
    int fixedHeight;
};

class WebHeight : public ::testing::TestWithParam<HeightCase>
{
protected:
    // The scale factor is static, so it would otherwise carry over from one case to the next test.
    void TearDown() override { KLiteStyle::setScaleFactor(0); }
};

constexpr int kEarlierHeight = 300;

TEST_P(WebHeight, FixesTheWindowAtTheScaledHeightCutToWholePixelsOrLeavesItAlone)
{
    KLiteStyle::setScaleFactor(GetParam().scale);
    QWidget window;
    window.setFixedHeight(kEarlierHeight);
    auto* owner = new QWidget(&window);
    KCrossAccountJsHandle handle(nullptr, nullptr, owner);
    QSignalSpy resized(&handle, &KCrossAccountJsHandle::sigResized);
    QJsonObject args;
    if (!GetParam().height.isUndefined())
        args.insert(QStringLiteral("height"), GetParam().height);
    EXPECT_TRUE(call(handle, &KCrossAccountJsHandle::setWebHeight, args).isEmpty());
    const bool used = GetParam().fixedHeight != 0;
    const int expected = used ? GetParam().fixedHeight : kEarlierHeight;
    EXPECT_EQ(window.minimumHeight(), expected);
    EXPECT_EQ(window.maximumHeight(), expected);
    EXPECT_EQ(owner->maximumHeight(), QWIDGETSIZE_MAX) << "the window, not the owner, is fixed";
    EXPECT_EQ(resized.size(), used ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Heights, WebHeight,
    ::testing::Values(HeightCase { "ScaledToAHalf", 1.5, 33, 49 },
        HeightCase { "Unscaled", 1.0, 120, 120 }, HeightCase { "Doubled", 2.0, 120, 240 },
        HeightCase { "MeasuredFraction", 1.0, 226.4, 226 },
        HeightCase { "FractionCutBeforeScaling", 1.5, 226.9, 339 },
        HeightCase { "BeyondQtsRange", 1.0, 1e12, QWIDGETSIZE_MAX - 1 },
        HeightCase { "Missing", 1.0, QJsonValue(QJsonValue::Undefined), 0 },
        HeightCase { "Null", 1.0, QJsonValue(QJsonValue::Null), 0 },
        HeightCase { "NotANumber", 1.0, std::numeric_limits<double>::quiet_NaN(), 0 },
        HeightCase { "Infinity", 1.0, std::numeric_limits<double>::infinity(), 0 },
        HeightCase { "Negative", 1.0, -10, 0 }, HeightCase { "NegativeFraction", 1.0, -0.5, 0 },
        HeightCase { "BelowOnePixel", 1.0, 0.4, 0 }, HeightCase { "Zero", 1.0, 0, 0 },
        HeightCase { "Text", 1.0, QStringLiteral("226"), 0 },
        HeightCase { "TextInfinity", 1.0, QStringLiteral("Infinity"), 0 },
        HeightCase { "Boolean", 1.0, true, 0 }),
    CaseName());

// A page's own number goes through the kit as JSON text, where NaN and Infinity are no numbers.
TEST(WebHeightText, WordsJsonCannotCarryLeaveTheWindowAlone)
{
    QWidget window;
    window.setFixedHeight(kEarlierHeight);
    KCrossAccountJsHandle handle(nullptr, nullptr, new QWidget(&window));
    for (const char* text : { R"({"height":NaN})", R"({"height":Infinity})", R"({"height":-1e999})",
             R"({"height":"226.4"})" }) {
        KxWebViewJSContext context(
            QStringLiteral("crossaccount"), QStringLiteral("m"), QString::fromUtf8(text));
        handle.setWebHeight(context);
        EXPECT_EQ(window.maximumHeight(), kEarlierHeight) << text;
    }
}

// Covers two handles without an owner: one that never had any and one whose owner was deleted
// later.
TEST(WebHeightWithoutOwner, DoesNothing)
{
    auto window = std::make_unique<QWidget>();
    auto* owner = new QWidget(window.get());
    KCrossAccountJsHandle gone(nullptr, nullptr, owner);
    KCrossAccountJsHandle none(nullptr, nullptr, nullptr);
    // Deletes the owner along with its window, after the handle was given it. The handle must
    // notice this instead of using the old pointer.
    window.reset();
    for (KCrossAccountJsHandle* handle : { &gone, &none }) {
        QSignalSpy resized(handle, &KCrossAccountJsHandle::sigResized);
        call(*handle, &KCrossAccountJsHandle::setWebHeight, { { QStringLiteral("height"), 100 } });
        EXPECT_EQ(resized.size(), 0);
    }
}

TEST(ReceivedFilesWithoutLauncher, NothingIsStarted)
{
    // The test binary's folder holds no launcher.
    EXPECT_FALSE(KCrossAccountUtils::startLauncherProcess(QStringLiteral("x")));
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    LogCapture log;
    EXPECT_TRUE(call(handle, &KCrossAccountJsHandle::lookReceiveFile,
        { { QStringLiteral("fileName"), QStringLiteral("a.docx") } })
                    .isEmpty());
    EXPECT_TRUE(log.texts().isEmpty());
}

struct FieldCase
{
    const char* name;
    QString field;
    QString encoded;
};

class LauncherFields : public ::testing::TestWithParam<FieldCase>
{ };

// The rule for a field: it holds no '&', so the host's split leaves it whole, and percent-decoding
// gives back exactly the text that went in.
TEST_P(LauncherFields, FieldCannotSplitAndDecodesBack)
{
    const QString encoded = KCrossAccountUtils::encodeLauncherField(GetParam().field);
    EXPECT_EQ(encoded, GetParam().encoded);
    EXPECT_FALSE(encoded.contains(QLatin1Char('&')));
    EXPECT_EQ(QUrl::fromPercentEncoding(encoded.toUtf8()), GetParam().field);
}

// '%' has to be encoded along with '&'. "a%26b" becomes "a%2526b" and decodes to "a%26b" again;
// left alone, it would decode to "a&b", a different file name. Other characters, such as '=', '#',
// the backslash and Chinese letters, stay as they are.
INSTANTIATE_TEST_SUITE_P(Fields, LauncherFields,
    ::testing::Values(FieldCase { "Plain", QStringLiteral("a.docx"), QStringLiteral("a.docx") },
        FieldCase { "Ampersand", QStringLiteral("a&b.docx"), QStringLiteral("a%26b.docx") },
        FieldCase { "Percent", QStringLiteral("100%.docx"), QStringLiteral("100%25.docx") },
        FieldCase { "LooksEncoded", QStringLiteral("a%26b"), QStringLiteral("a%2526b") },
        FieldCase {
            "AddsFields", QStringLiteral("x&&evil=1&"), QStringLiteral("x%26%26evil=1%26") },
        FieldCase { "OtherCharactersStay", QStringLiteral("报告 \\ @?=#.docx"),
            QStringLiteral("报告 \\ @?=#.docx") }),
    CaseName());

} // namespace

#include "tst_pagemethods.moc"
