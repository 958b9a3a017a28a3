/*
 * Checks the page-facing calls about finding nearby devices: searching, switching discovery on or
 * off, the first-time consent dialog and the limits read from the configuration. A page call goes
 * through PageCalls::call into a handle, the handle places a request on the process-wide soft bus
 * double, and the test answers it and looks at what comes back as page events, signals and log
 * lines. The tests of the configuration values need a live transfer manager or, in the last suite,
 * none at all. Since the bus is shared, each discovery test starts by draining and clearing it.
 */
#include "pagecalls.h"

#include "core/kcrossaccounttransfermgr.h"
#include "jsbridge/kcrossaccountjshandle.h"
#include "rizezed/rizezed.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "zavlite/kpluginssettings.h"
#include "zavlite/ktranslator.h"
#include "zavlite/kzorcloudsettings.h"
#include "zavlite/ui/klitecontentdlg.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace PageCalls;

namespace {

const QString kStatusEvent = QStringLiteral("event.crossaccount.update.discoverServiceStatus");
const QString kSearchEvent = QStringLiteral("event.crossaccount.discoverServiceSearch");
// Operations of this type as the tests below use them: 0 starts a search, 1 continues one, 2
// switches discovery on and 3 switches it off.
constexpr int kDiscoverType = 7;

// Lets queued replies of the channel and queued hand-overs run; a bounded number of rounds.
void flush()
{
    // Handling one event may post the next, which a later round then picks up.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// A handle of a panel without a web view: its own settings folder, a bridge object whose events
// are recorded and an owner widget in a window.
class DiscoveryMethods : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: work left over from the previous test runs first and the requests it
        // places are then thrown away. Cleared before the flush, the bus would count them for this
        // test.
        flush();
        m_bus.clear();
        m_handle = makeHandle();
    }
    void TearDown() override
    {
        // A dialog with a parent is still a top-level window, so this finds both kinds. The list
        // is a copy, so deleting a dialog does not disturb the loop, and the event recorder still
        // exists at this point.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<KLiteContentDlg*>(window))
                delete window;
        }
    }

    std::unique_ptr<KCrossAccountJsHandle> makeHandle()
    {
        return std::make_unique<KCrossAccountJsHandle>(nullptr, m_events.object(), m_owner);
    }

    QList<KFakeSoftBus::Request> discoverRequests(int operation) const
    {
        return m_bus.sends(kDiscoverType, operation);
    }

    // The discovery requests placed, whatever their operation (the process's one listen for the
    // switch record and its questions are not counted).
    int discoverySends() const
    {
        int count = 0;
        for (const KFakeSoftBus::Request& request : m_bus.requests())
            count += request.method == QLatin1String("send") && request.type == kDiscoverType;
        return count;
    }

    // Answers the service's request with the discovery id, written as the text gives it.
    void answerDiscovery(qint64 taskId, const QString& idText)
    {
        flush();
        // The id is pasted in as digits. Passed as a double, 9007199254740993 would already be
        // rounded to 9007199254740992 here.
        m_bus.answer(taskId, QStringLiteral("{\"discoverId\":%1}").arg(idText));
        flush();
    }

    // Members are destroyed in reverse order: the handle goes first, while the owner widget and
    // the event recorder it was given still exist, and the settings folder is switched back last.
    // m_window deletes m_owner as its child.
    SettingsFolder m_settings;
    KFakeSoftBus& m_bus = processSoftBus();
    PageEvents m_events;
    QWidget m_window;
    QWidget* m_owner = new QWidget(&m_window);
    std::unique_ptr<KCrossAccountJsHandle> m_handle;
};

struct SearchCase
{
    const char* name;
    // Undefined stands for a call without the key, which is a different case from the value 0.
    QJsonValue searchId;
    int operation;
    QJsonObject body;
};

class DeviceSearches : public DiscoveryMethods, public ::testing::WithParamInterface<SearchCase>
{ };

TEST_P(DeviceSearches, NonZeroSearchIdContinuesThatSearchOtherwiseANewOneStarts)
{
    QJsonObject args;
    if (!GetParam().searchId.isUndefined())
        args.insert(QStringLiteral("searchId"), GetParam().searchId);
    const QJsonObject reply = call(*m_handle, &KCrossAccountJsHandle::getOthersDevice, args);
    EXPECT_EQ(reply, QJsonObject({ { QStringLiteral("result"), true } }));
    // Counts the whole traffic, not just discovery, so a search that placed any second request
    // fails here.
    ASSERT_EQ(m_bus.requests().size(), 1);
    const auto sent = discoverRequests(GetParam().operation);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(parsed(sent.first().body), GetParam().body);
}

const QJsonObject kNewSearch {
    { QStringLiteral("name"), QStringLiteral("zor_softbus_service_discovery") },
    { QStringLiteral("type"), 0 }, { QStringLiteral("id"), 0 }, { QStringLiteral("operation"), 0 }
};
const QJsonObject kContinue42 { { QStringLiteral("discoverId"), 42 } };

// Of these values only 42 and the text "42" continue a search. 42.5 is not cut down to 42 and true
// is not taken for 1; both send operation 0 with the body of a new search.
INSTANTIATE_TEST_SUITE_P(SearchIds, DeviceSearches,
    ::testing::Values(SearchCase { "Missing", QJsonValue(QJsonValue::Undefined), 0, kNewSearch },
        SearchCase { "Zero", 0, 0, kNewSearch }, SearchCase { "FortyTwo", 42, 1, kContinue42 },
        SearchCase { "DecimalText", QStringLiteral("42"), 1, kContinue42 },
        SearchCase { "Negative", -42, 0, kNewSearch },
        SearchCase { "Fraction", 42.5, 0, kNewSearch },
        SearchCase { "Boolean", true, 0, kNewSearch }),
    CaseName());

struct AnswerCase
{
    const char* name;
    const char* idText;
    bool panelTold;
};

class SearchAnswers : public DiscoveryMethods, public ::testing::WithParamInterface<AnswerCase>
{ };

TEST_P(SearchAnswers, IdReachesThePageAndANonZeroIdThePanel)
{
    QSignalSpy searchIds(m_handle.get(), &KCrossAccountJsHandle::sigSetSearchId);
    call(*m_handle, &KCrossAccountJsHandle::getOthersDevice, {});
    ASSERT_EQ(discoverRequests(0).size(), 1);
    LogCapture log;
    answerDiscovery(discoverRequests(0).first().taskId, QLatin1String(GetParam().idText));

    const QString id = QLatin1String(GetParam().idText);
    // The page hears of a failed search too, as {"searchId":0}. The text is compared unparsed, so
    // a digit lost in the large id would show.
    EXPECT_EQ(m_events.texts(kSearchEvent),
        QStringList { QStringLiteral("{\"searchId\":") + id + QLatin1Char('}') });
    ASSERT_EQ(searchIds.size(), GetParam().panelTold ? 1 : 0);
    if (GetParam().panelTold) {
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so the
        // comparison is made in 64-bit integers.
        EXPECT_EQ(searchIds.first().value(0).toULongLong(), id.toULongLong());
    }
    const QStringList lines
        = log.textsOf({ QStringLiteral("KCrossAccountJsHandle::getOthersDevice::") });
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(": searchId:") + id));
}

// The service answers a failed search with id 0; the largest ids do not fit a double.
INSTANTIATE_TEST_SUITE_P(Ids, SearchAnswers,
    ::testing::Values(AnswerCase { "Found", "42", true }, AnswerCase { "Failed", "0", false },
        AnswerCase { "BeyondDoublePrecision", "9007199254740993", true }),
    CaseName());

TEST_F(DiscoveryMethods, SearchAnswerAfterTheHandleIsGoneDoesNothing)
{
    call(*m_handle, &KCrossAccountJsHandle::getOthersDevice, {});
    ASSERT_EQ(discoverRequests(0).size(), 1);
    // Kept before the reset because the answer has to name a request whose sender is gone. The
    // event recorder lives on, so an event raised wrongly would still be seen.
    const qint64 taskId = discoverRequests(0).first().taskId;
    m_handle.reset();
    LogCapture log;
    answerDiscovery(taskId, QStringLiteral("42"));
    EXPECT_EQ(m_events.spy().size(), 0);
    EXPECT_TRUE(log.textsOf({ QStringLiteral("KCrossAccountJsHandle::") }).isEmpty());
}

struct SwitchCase
{
    const char* name;
    QJsonValue on;
    int operation;
};

class DiscoverySwitch : public DiscoveryMethods, public ::testing::WithParamInterface<SwitchCase>
{ };

TEST_P(DiscoverySwitch, RequestsTheStateAndLogsTheServicesAnswer)
{
    QJsonObject args;
    if (!GetParam().on.isUndefined())
        args.insert(QStringLiteral("switch"), GetParam().on);
    EXPECT_EQ(call(*m_handle, &KCrossAccountJsHandle::enableDiscoverService, args),
        QJsonObject({ { QStringLiteral("result"), true } }));
    ASSERT_EQ(discoverySends(), 1);
    const auto sent = discoverRequests(GetParam().operation);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().body.isEmpty());

    LogCapture log;
    answerDiscovery(sent.first().taskId, QStringLiteral("7"));
    const QStringList lines
        = log.textsOf({ QStringLiteral("KCrossAccountJsHandle::enableDiscoverService::") });
    ASSERT_EQ(lines.size(), 1);
    // The returned id shows up in the log and not as an event. It is spelled searchID here, while
    // the search logs searchId.
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(": searchID:7")));
    EXPECT_EQ(m_events.spy().size(), 0) << "switching by the page raises no event";
}

// A call without the key switches discovery off, the same as false.
INSTANTIATE_TEST_SUITE_P(States, DiscoverySwitch,
    ::testing::Values(SwitchCase { "On", true, 2 }, SwitchCase { "Off", false, 3 },
        SwitchCase { "Missing", QJsonValue(QJsonValue::Undefined), 3 }),
    CaseName());

enum class Answer { AcceptButton, CancelButton, WindowFrame, EscapeKey };

struct ConsentCase
{
    const char* name;
    Answer answer;
    bool on;
};

class ConsentDialog : public DiscoveryMethods, public ::testing::WithParamInterface<ConsentCase>
{
protected:
    // Ends the dialog in one of the ways open to a user. close() and the Escape key click no
    // button, so they test that a dialog left without a choice counts as a refusal.
    static void give(KLiteContentDlg* dialog, Answer answer)
    {
        switch (answer) {
        case Answer::AcceptButton:
            dialog->button(KLiteContentDlg::AcceptButton)->click();
            break;
        case Answer::CancelButton:
            dialog->button(KLiteContentDlg::CancelButton)->click();
            break;
        case Answer::WindowFrame:
            dialog->close();
            break;
        case Answer::EscapeKey:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        }
    }
};

TEST_P(ConsentDialog, OnlyAcceptanceSwitchesDiscoveryOnAndEndsTheAsking)
{
    // In these replies "switch" tells whether the user still has to be asked, not whether
    // discovery is on. It therefore turns false once the user agrees.
    const QJsonObject askFirst { { QStringLiteral("switch"), true } };
    const QJsonObject agreed { { QStringLiteral("switch"), false } };
    EXPECT_EQ(call(*m_handle, &KCrossAccountJsHandle::isFirstEnableDiscoverService, {}), askFirst);

    m_window.show();
    EXPECT_EQ(call(*m_handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {}),
        QJsonObject({ { QStringLiteral("result"), true } }));
    // The dialog deletes itself, so it is held in a QPointer, which turns null then; a plain
    // pointer would dangle in the wait below.
    QPointer<KLiteContentDlg> dialog = m_owner->findChild<KLiteContentDlg*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(call(*m_handle, &KCrossAccountJsHandle::isFirstEnableDiscoverService, {}), askFirst)
        << "showing the dialog is no consent yet";
    EXPECT_TRUE(m_bus.requests().isEmpty());

    give(dialog, GetParam().answer);
    EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isNull(); }, 5000))
        << "the dialog deletes itself when closed";
    // A refusal is not silent: it sends the switch-off, operation 3, and tells the page
    // {"switch":false}.
    const int operation = GetParam().on ? 2 : 3;
    EXPECT_EQ(discoverRequests(operation).size(), 1);
    EXPECT_EQ(discoverySends(), 1);
    EXPECT_EQ(m_events.texts(kStatusEvent),
        QStringList { compact({ { QStringLiteral("switch"), GetParam().on } }) });

    // Asked of the same handle and of a new one, so an answer held only in the first handle's
    // memory would fail.
    const QJsonObject expected = GetParam().on ? agreed : askFirst;
    EXPECT_EQ(call(*m_handle, &KCrossAccountJsHandle::isFirstEnableDiscoverService, {}), expected);
    EXPECT_EQ(
        call(*makeHandle(), &KCrossAccountJsHandle::isFirstEnableDiscoverService, {}), expected)
        << "a later panel of the same user";
}

INSTANTIATE_TEST_SUITE_P(Answers, ConsentDialog,
    ::testing::Values(ConsentCase { "Accepted", Answer::AcceptButton, true },
        ConsentCase { "CancelButton", Answer::CancelButton, false },
        ConsentCase { "WindowFrame", Answer::WindowFrame, false },
        ConsentCase { "EscapeKey", Answer::EscapeKey, false }),
    CaseName());

TEST_F(DiscoveryMethods, ConsentIsKeptInThePluginGroupOfTheUsersSettings)
{
    call(*m_handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {});
    KLiteContentDlg* dialog = m_owner->findChild<KLiteContentDlg*>();
    ASSERT_NE(dialog, nullptr);
    dialog->button(KLiteContentDlg::AcceptButton)->click();
    m_handle.reset();
    KPluginsSettings settings(KHostSettings::Scope::User, QStringLiteral("kmeridworkarea"));
    EXPECT_TRUE(settings.contains(QStringLiteral("firstEnableDiscoverService")));
    // The stored value has the reverse sense: false means the user has agreed. The default of true
    // makes a missing key fail instead of passing as consent.
    EXPECT_FALSE(settings.value(QStringLiteral("firstEnableDiscoverService"), true).toBool());
}

// A user who cancelled is asked again at the next switch-on, until they agree once.
TEST_F(DiscoveryMethods, ConsentIsAskedAgainAfterCancelUntilAccepted)
{
    const QJsonObject askFirst { { QStringLiteral("switch"), true } };
    // Each round starts by expecting to be asked, so the third one proves that two refusals left
    // no consent behind.
    for (const bool accept : { false, false, true }) {
        EXPECT_EQ(call(*makeHandle(), &KCrossAccountJsHandle::isFirstEnableDiscoverService, {}),
            askFirst);
        call(*m_handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {});
        QPointer<KLiteContentDlg> dialog = m_owner->findChild<KLiteContentDlg*>();
        ASSERT_TRUE(dialog);
        dialog->button(accept ? KLiteContentDlg::AcceptButton : KLiteContentDlg::CancelButton)
            ->click();
        // The old dialog has to be gone before the next round, or findChild could return it in
        // place of the new one.
        ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isNull(); }, 5000));
    }
    // The bus is not cleared between rounds, so these are totals: the two refusals sent operation
    // 3, the one acceptance sent operation 2.
    EXPECT_EQ(discoverRequests(3).size(), 2);
    EXPECT_EQ(discoverRequests(2).size(), 1);
    EXPECT_EQ(call(*makeHandle(), &KCrossAccountJsHandle::isFirstEnableDiscoverService, {}),
        QJsonObject({ { QStringLiteral("switch"), false } }));
}

// The dialog wears the host's look: its accepting button is the host's blue, not the default
// style's grey.
TEST_F(DiscoveryMethods, ConsentDialogWearsTheHostsLook)
{
    call(*m_handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {});
    auto* dialog = m_owner->findChild<KLiteContentDlg*>();
    ASSERT_NE(dialog, nullptr);
    dialog->ensurePolished();
    QPushButton* accept = dialog->button(KLiteContentDlg::AcceptButton);
    // The style takes effect on polishing, so this comes before the size hint is read and the
    // picture taken.
    accept->ensurePolished();
    accept->resize(accept->sizeHint());
    const QImage button = accept->grab().toImage();
    // The point is taken from the picture's own size, so a scaled screen does not move it off the
    // button: in a picture 80 wide and 32 high it is (10, 16), well left of the middle.
    EXPECT_EQ(button.pixelColor(button.width() / 8, button.height() / 2), QColor(0x41, 0x7F, 0xF9));
    const QImage window = dialog->grab().toImage();
    EXPECT_EQ(window.pixelColor(1, window.height() / 2), QColor(Qt::white));
}

TEST_F(DiscoveryMethods, AnswerAfterTheHandleIsGoneReachesNobody)
{
    call(*m_handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {});
    QPointer<KLiteContentDlg> dialog = m_owner->findChild<KLiteContentDlg*>();
    ASSERT_TRUE(dialog);
    // The dialog belongs to the owner widget and outlives the handle, so the user can still accept
    // with nobody left to act on it.
    m_handle.reset();
    dialog->button(KLiteContentDlg::AcceptButton)->click();
    flush();
    EXPECT_TRUE(m_bus.requests().isEmpty());
    EXPECT_EQ(m_events.spy().size(), 0);
}

TEST_F(DiscoveryMethods, DialogWithoutOwnerIsAWindowOfItsOwn)
{
    KCrossAccountJsHandle handle(nullptr, m_events.object(), nullptr);
    call(handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {});
    KLiteContentDlg* dialog = nullptr;
    // Without an owner there is no parent to search, so the dialog is looked for among the
    // windows; TearDown has removed those of earlier tests.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<KLiteContentDlg*>(window))
            dialog = candidate;
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    dialog->close();
    EXPECT_EQ(discoverRequests(3).size(), 1);
}

TEST_F(DiscoveryMethods, ConsentDialogTexts)
{
    call(*m_handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {});
    auto* dialog = m_owner->findChild<KLiteContentDlg*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("device transfer"));
    EXPECT_EQ(dialog->content(),
        QStringLiteral("After it is turned on, other devices discover the machine through the "
                       "local area network, and transfer files to the machine at high speed "
                       "without traffic.\r\nYou can experience this feature by selecting Transfer "
                       "between devices when sharing documents."));
    EXPECT_EQ(dialog->button(KLiteContentDlg::AcceptButton)->text(), QStringLiteral("ok"));
    EXPECT_EQ(dialog->button(KLiteContentDlg::CancelButton)->text(), QStringLiteral("cancel"));
}

TEST_F(DiscoveryMethods, ConsentDialogTextsInChinese)
{
    KTranslator translator(QStringLiteral("zh_CN"));
    ASSERT_TRUE(translator.installTranslation(
        QStringLiteral(CAT_MODULE_MUI_DIR), { QStringLiteral("vandrelxfer") }));
    call(*m_handle, &KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg, {});
    auto* dialog = m_owner->findChild<KLiteContentDlg*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("允许附近的电脑发现本机"));
    EXPECT_EQ(dialog->content(),
        QStringLiteral(
            "开启后，同一网络中附近的电脑可以发现本机，并直接向本机发送文件，不消耗流量。\r\n"
            "分享文档时选择“发送到附近的电脑”即可使用。"));
    EXPECT_EQ(dialog->button(KLiteContentDlg::AcceptButton)->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialog->button(KLiteContentDlg::CancelButton)->text(), QStringLiteral("取消"));
    // ConsentDialogTexts expects the English texts in the same process, so the translation has to
    // be taken out again.
    translator.uninstallTranslation(QStringLiteral(CAT_MODULE_MUI_DIR));
}

// The configuration front of a host that has started, with the item the manager reads.
class ConfiguredManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // deviceSupportVersion is JSON text inside the JSON, hence the escaped quotes. The numbers
        // all differ, 60 and 61 for the two timeouts for instance, so a value returned under the
        // wrong key shows up.
        ASSERT_TRUE(m_tes.loadFromJson(R"({"items": {"20525": [{
            "crossAccountTransferSwitch": true,
            "deviceSupportVersion": "{\"windows\":\"1.0\"}",
            "othersDeviceDisplayLimit": 5, "sendFileTimeoutSecond": 60,
            "receiveFileTimeoutSecond": 61, "sendEachOtherDays": 7, "sendEachOtherTimes": 3,
            "cumulativeSendDays": 30, "cumulativeSendTimes": 10, "displayDeviceNumber": 8,
            "findNoDeviceTimeoutSecond": 15 }]}})"));
        // The configuration is loaded and marked ready before the manager is created, so the
        // manager meets a host that has started. The flush then runs what is queued before a test
        // asks for values.
        m_tes.setInitFinished();
        m_manager = std::make_unique<KCrossAccountTransferMgr>();
        flush();
    }

    // The manager is destroyed before the configuration it reads, and the handle before both. The
    // handle is given no manager; its answers depend on the one instance() returns.
    RIzezed m_tes;
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
    KCrossAccountJsHandle m_handle { nullptr, nullptr, nullptr };
};

TEST_F(ConfiguredManager, DeviceListValuesComeFromTheConfiguration)
{
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::getOthersDeviceDisplayLimitNumber, {}),
        QJsonObject({ { QStringLiteral("result"), true }, { QStringLiteral("data"), 5 } }));
    // The text {"windows":"1.0"} from the configuration comes back as an object, not as a string.
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::getDeviceSupportVersion, {}),
        QJsonObject({ { QStringLiteral("result"), true },
            { QStringLiteral("data"),
                QJsonObject({ { QStringLiteral("windows"), QStringLiteral("1.0") } }) } }));
}

TEST_F(ConfiguredManager, TransferLimitsComeFromTheConfiguration)
{
    // Unlike the two calls above, the values stand beside "result" with no "data" around them.
    EXPECT_EQ(call(m_handle, &KCrossAccountJsHandle::getTesData, {}),
        QJsonObject({ { QStringLiteral("result"), true },
            { QStringLiteral("sendFileTimeoutSecond"), 60 },
            { QStringLiteral("receiveFileTimeoutSecond"), 61 },
            { QStringLiteral("sendEachOtherDays"), 7 }, { QStringLiteral("sendEachOtherTimes"), 3 },
            { QStringLiteral("cumulativeSendDays"), 30 },
            { QStringLiteral("cumulativeSendTimes"), 10 },
            { QStringLiteral("displayDeviceNumber"), 8 },
            { QStringLiteral("findNoDeviceTimeoutSecond"), 15 } }));
}

struct ConfigWithoutManagerCase
{
    const char* name;
    Method method;
    const char* tag;
};

class ConfigWithoutManager : public ::testing::TestWithParam<ConfigWithoutManagerCase>
{ };

TEST_P(ConfigWithoutManager, AnswersOnlyFalse)
{
    // A manager left over from another test would answer the calls and hide the case.
    ASSERT_EQ(KCrossAccountTransferMgr::instance(), nullptr);
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    LogCapture log;
    EXPECT_EQ(
        call(handle, GetParam().method, {}), QJsonObject({ { QStringLiteral("result"), false } }));
    // The whole captured log is compared, so one line with the method's own tag is all that may be
    // written.
    EXPECT_EQ(log.texts(),
        QStringList {
            QLatin1String(GetParam().tag) + QStringLiteral(": crossAccountTransferMgr is null") });
}

INSTANTIATE_TEST_SUITE_P(Methods, ConfigWithoutManager,
    ::testing::Values(ConfigWithoutManagerCase { "DisplayLimit",
                          &KCrossAccountJsHandle::getOthersDeviceDisplayLimitNumber,
                          "KCrossAccountJsHandle::getOthersDeviceDisplayLimitNumber" },
        ConfigWithoutManagerCase { "SupportVersion",
            &KCrossAccountJsHandle::getDeviceSupportVersion,
            "KCrossAccountJsHandle::getDeviceSupportVersion" },
        ConfigWithoutManagerCase { "TransferLimits", &KCrossAccountJsHandle::getTesData,
            "KCrossAccountJsHandle::getTesData" }),
    CaseName());

} // namespace
