// Many valid requests: one device gets a few cards and hears "busy" for the rest; many devices
// leave the newest cards on the page and one line for the others, each request building one card.
#include "core/kincomingrequestlimit.h"
#include "pagesfixture.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

namespace {

// Has to be greater than both MaxOpenPerDevice and kCardsShown, or the tests below would expect a
// count of refusals or hidden cards that is zero or negative.
constexpr int kRequests = 200;
constexpr int kCardsShown = 20;

class BubbleFlood : public PagesFixture
{
protected:
    // Every request carries the same file name, so only the task id and the device tell one from
    // another.
    void requestFrom(const Peer& peer, const QString& taskId)
    {
        deliverFromPeer(peer, QStringLiteral("request_transFile"), taskId,
            { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
    }
    // Each index gives its own device id, so no two of these requests count against the same
    // device's bound.
    static Peer device(int index)
    {
        return { QStringLiteral("dev-%1").arg(index), QStringLiteral("user-%1").arg(index),
            QStringLiteral("PC %1").arg(index) };
    }
};

TEST_F(BubbleFlood, OneDeviceGetsItsOpenCardsAndHearsBusyForTheRest)
{
    for (int i = 0; i < kRequests; ++i)
        requestFrom(DefaultPeer, QStringLiteral("f%1").arg(i));
    KxWebViewContainer* page = bubblePage();
    ASSERT_NE(page, nullptr);
    // The refusals are whatever the bound leaves over, so the expected numbers follow
    // MaxOpenPerDevice when it changes.
    const int refused = kRequests - KIncomingRequestLimit::MaxOpenPerDevice;
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".task")) == KIncomingRequestLimit::MaxOpenPerDevice
            && outgoing().size() == refused,
        PageTimeoutMs);
    // The wait above ends as soon as both counts are right; settling and counting again catches a
    // card or an answer that comes too late or too often.
    settle();
    EXPECT_EQ(countOf(page, QStringLiteral(".task")), KIncomingRequestLimit::MaxOpenPerDevice);
    const QList<QJsonObject> sent = outgoing();
    ASSERT_EQ(sent.size(), refused);
    for (int i = 0; i < refused; ++i) {
        EXPECT_EQ(
            sent.at(i).value(QStringLiteral("cmd")).toString(), QStringLiteral("reject_transFile"));
        // The first MaxOpenPerDevice requests, from f0 on, hold the cards, so refusal i belongs to
        // the request that many places further on, and the refusals keep the order of arrival.
        EXPECT_EQ(sent.at(i).value(QStringLiteral("taskId")).toString(),
            QStringLiteral("f%1").arg(i + KIncomingRequestLimit::MaxOpenPerDevice));
        EXPECT_EQ(sent.at(i)
                      .value(QStringLiteral("data"))
                      .toObject()
                      .value(QStringLiteral("reason"))
                      .toInt(),
            4);
    }
    EXPECT_EQ(outgoingTargets().count(DefaultPeer.deviceId), refused);
}

TEST_F(BubbleFlood, ManyDevicesLeaveTheNewestCardsAndBuildOneCardPerRequest)
{
    requestFrom(device(0), QStringLiteral("t0"));
    KxWebViewContainer* page = bubblePage();
    ASSERT_NE(page, nullptr);
    // The first card must be there before the observer starts: it proves the page is up with its
    // list, and keeps this card out of the count.
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".task")) == 1, PageTimeoutMs);
    // Every element the list takes in from here on.
    inPage(page,
        QStringLiteral(
            "window.addedCards = 0; new MutationObserver(function (records) {"
            " records.forEach(function (r) { window.addedCards += r.addedNodes.length; });"
            "}).observe(document.getElementById('tasks'), { childList: true });"));
    // Starts at 1 because device 0 has already asked. These 199 cards plus the one line for the
    // hidden ones are at most 200 added elements, which is why the bound below is kRequests.
    for (int i = 1; i < kRequests; ++i)
        requestFrom(device(i), QStringLiteral("t%1").arg(i));
    // With 200 requests and 20 cards shown the line ends at "And 180 more"; waiting for that final
    // text means the last request has been handled.
    const QString more = QStringLiteral("And %1 more").arg(kRequests - kCardsShown);
    CAT_TRY_ASSERT(textOf(page, QStringLiteral(".task-more")) == more, PageTimeoutMs);
    EXPECT_EQ(countOf(page, QStringLiteral(".task")), kCardsShown);
    EXPECT_EQ(attributeOf(page, QStringLiteral(".task"), QStringLiteral("data-device-id")),
        device(kRequests - 1).deviceId)
        << "newest first";
    // One card per request, and the line once.
    EXPECT_LE(inPage(page, QStringLiteral("window.addedCards")).toInt(), kRequests)
        << "each request adds its own card and no other";
    EXPECT_TRUE(outgoing().isEmpty()) << "no device went past its bound";
}

} // namespace
