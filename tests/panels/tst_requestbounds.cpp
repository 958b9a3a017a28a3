// What one device may put in front of the user through the manager: a few open requests; the
// next is answered "busy" unseen, and a request that ends gives its place back.
#include "core/kincomingrequestlimit.h"
#include "incomingfixture.h"
#include "jsbridge/kcrossaccountjshandle.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QJsonDocument>

namespace {

using namespace CrossAccountTransFile::Protocol::MsgWord;

// The label that follow() records the bubble's page events under and shownTaskIds() reads them
// back by, so both must use the same one.
const QString kBubble = QStringLiteral("bubble");

// How the first request of the device ends before the device asks again.
enum class End { SenderCancels, UserDeclines, BubbleCloses, Nothing };

struct EndCase
{
    const char* name;
    End end;
    // Whether the request "next" reaches the page after that end. It also sets the expected number
    // of busy rejects: 1 if shown, 2 if it is refused like the one before it.
    bool nextShown;
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

class RequestBounds : public IncomingFixture, public ::testing::WithParamInterface<EndCase>
{
protected:
    // The task ids in the order the page was told of them. An event without a taskId adds an empty
    // string, so it would also upset the size check in the test.
    QStringList shownTaskIds() const
    {
        QStringList ids;
        for (const PageEventLog::Event& event : m_pageEvents.eventsOf(kBubble))
            ids.append(event.payload.value(QStringLiteral("taskId")).toString());
        return ids;
    }
    // The reasons of the rejects that left for the device, in order.
    QList<int> rejectReasons() const
    {
        QList<int> reasons;
        for (const KFakeSoftBus::Request& send : m_bus.sends(1, 4)) {
            // The sent body is JSON whose "content" is a string that holds JSON again, hence the
            // second parse. Text that does not parse gives an empty object, whose cmd matches
            // nothing and is skipped.
            const QJsonObject body = QJsonDocument::fromJson(send.body.toUtf8())
                                         .object()
                                         .value(QStringLiteral("body"))
                                         .toObject();
            const QJsonObject content
                = QJsonDocument::fromJson(body.value(QStringLiteral("content")).toString().toUtf8())
                      .object();
            if (content.value(QStringLiteral("cmd")).toString() == RejectTransFile) {
                reasons.append(content.value(QStringLiteral("data"))
                                   .toObject()
                                   .value(QStringLiteral("reason"))
                                   .toInt());
            }
        }
        return reasons;
    }
    // The page calls a method of the bubble's handler.
    static void callPage(const QString& method, const QString& args)
    {
        KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
        KxWebViewJSContext context(QStringLiteral("crossaccount"), method, args);
        // Every method name other than "rejectTask" ends in closeWebView, so a misspelt one would
        // close instead of failing.
        if (method == QLatin1String("rejectTask"))
            handle.rejectTask(context);
        else
            handle.closeWebView(context);
    }
};

TEST_P(RequestBounds, DevicePastItsOpenRequestsHearsBusyUntilOneEnds)
{
    const SoftBus::Protocol::DeviceInfo device = peer(QStringLiteral("A"));
    const int open = KIncomingRequestLimit::MaxOpenPerDevice;
    // One request more than the limit: with a limit of 3, T0 to T2 would take the places and T3
    // would be refused.
    for (int i = 0; i <= open; ++i)
        deliver(message(RequestTransFile, QStringLiteral("T%1").arg(i)), device);
    ASSERT_NE(m_manager->bubble(), nullptr);
    // The requests came before the page was followed and ready, so the checks below also show that
    // waiting requests reach it later. Following comes first, so that what the page is told on
    // becoming ready is recorded.
    ASSERT_TRUE(follow(kBubble, m_manager->bubble()) && makeReady(m_manager->bubble()));
    EXPECT_EQ(shownTaskIds().size(), open);
    EXPECT_FALSE(shownTaskIds().contains(QStringLiteral("T%1").arg(open)));
    EXPECT_EQ(rejectReasons(), QList<int> { 4 }) << "refused busy, unseen";

    const QString deviceText = QString::fromStdString(SoftBus::Protocol::writeToText(device));
    switch (GetParam().end) {
    case End::SenderCancels:
        deliver(message(CancelTransFile, QStringLiteral("T0")), device);
        break;
    case End::UserDeclines:
        // The device text goes in without quotes, as a nested object. It names the same device
        // that sent T0.
        callPage(QStringLiteral("rejectTask"),
            QStringLiteral(R"({"taskId":"T0","reason":1,"deviceInfo":%1})").arg(deviceText));
        break;
    case End::BubbleCloses:
        // Only T0 is listed, so one place is expected back while the device's other requests stay
        // open.
        callPage(QStringLiteral("closeWebView"), QStringLiteral(R"({"taskIdList":"T0"})"));
        break;
    case End::Nothing:
        break;
    }
    deliver(message(RequestTransFile, QStringLiteral("next")), device);
    EXPECT_EQ(shownTaskIds().contains(QStringLiteral("next")), GetParam().nextShown);
    // Only reason 4 is counted, because a decline by the user may send a reject of its own with
    // reason 1.
    EXPECT_EQ(rejectReasons().count(4), GetParam().nextShown ? 1 : 2);

    // Another device has places of its own.
    deliver(message(RequestTransFile, QStringLiteral("B0")), peer(QStringLiteral("B")));
    EXPECT_TRUE(shownTaskIds().contains(QStringLiteral("B0")));
}

// The last case is the control: without an end "next" must be refused, which shows that the other
// three pass because a place came back.
INSTANTIATE_TEST_SUITE_P(Ends, RequestBounds,
    ::testing::Values(EndCase { "SenderCancels", End::SenderCancels, true },
        EndCase { "UserDeclines", End::UserDeclines, true },
        EndCase { "BubbleCloses", End::BubbleCloses, true },
        EndCase { "NothingEnds", End::Nothing, false }),
    CaseName());

} // namespace
