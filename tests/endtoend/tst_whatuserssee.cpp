/*
 * Runs the sender's and the receiver's programs end to end and reads from their pages and hosts
 * what each person would see in three situations: a service restart, a double click on Send and a
 * panel closed with a request waiting. A shared fixture reads the discovery switch and the
 * receiver's cards, and turns an element's place on the page into a real mouse click. Each test is
 * a chain of named steps that must run in order, since a step starts from the windows and the
 * request the one before it left. The first failed step ends the test.
 */
#include "kendtoendtest.h"
#include "support/waituntil.h"

#include <QJsonArray>

#include <iostream>

#include <gtest/gtest.h>

// What each of the two people sees on their computer when something goes on behind their backs
// or their hands are less careful than the software would like: the local service restarts, a
// double click lands on Send, the panel is closed with a request waiting.
namespace {

// Helpers for the cases below. Those that act return true or end in fail(), whose text the steps
// print with why(). A step that calls nothing but walk() prints walk().lastError() instead, so a
// step that mixes the two has to pass walk's error on through fail().
class WhatUsersSee : public KEndToEndTest
{
protected:
    // Gives the switch's aria-checked as text, "true" or "false", and an empty string while the
    // page has no switch. Empty equals neither, so a wait for one of the two values goes on until
    // the switch is there.
    QString discoverySwitch()
    {
        return inShare(
            QStringLiteral("(function () { var s = document.querySelector('#discoverySwitch');"
                           " return s ? s.getAttribute('aria-checked') : ''; })()"))
            .toString();
    }

    // Clicks the switch until it shows `on` (the host asks for consent the first time).
    bool setDiscovery(bool on)
    {
        // Only the way on may meet the consent question, so it is left to walk(); the way off is a
        // single click and a wait.
        if (on)
            return walk().switchDiscoveryOn() || fail(walk().lastError());
        const QString off = QStringLiteral("false");
        // No click when the switch reads "false" already. Without a switch the empty string
        // differs from "false", the script returns false, and the step fails here instead of after
        // the whole time-out.
        if (discoverySwitch() != off
            && !inShare(QStringLiteral("(function () { var s = "
                                       "document.querySelector('#discoverySwitch'); if (!s) "
                                       "return false; s.click(); return true; })()"))
                    .toBool())
            return fail(QStringLiteral("the discovery switch cannot be clicked"));
        return waitUntil([&] { return discoverySwitch() == off; }, kStepTimeoutMs)
            || fail(QStringLiteral("discovery did not switch off"));
    }

    // Clicks the element of the panel's page with A's mouse, `clicks` times in a row.
    bool clickInShare(const QString& elementScript, int clicks)
    {
        // The page's view lies where the page says its window is.
        const QJsonObject where = inShare(
            QStringLiteral("(function () { var b = %1; if (!b) return null;"
                           " var g = b.getBoundingClientRect(); var z = window.devicePixelRatio;"
                           " return { x: window.screenX + (g.left + g.width / 2) * z,"
                           " y: window.screenY + (g.top + g.height / 2) * z }; })()")
                .arg(elementScript))
                                      .toObject();
        // The script's null, for an element that is not on the page, turns into an empty object
        // here; without this check the click would land at 0,0.
        if (where.isEmpty())
            return fail(QStringLiteral("nothing to click: ") + elementScript);
        QString error;
        // The element's middle is in CSS pixels and is scaled before the window's origin is added.
        // With screenX 100, left 20, width 50 and a ratio of 2, x is 100 + (20 + 25) * 2 = 190.
        return sender().input->clickAt(QPoint(qRound(where.value(QLatin1String("x")).toDouble()),
                                           qRound(where.value(QLatin1String("y")).toDouble())),
                   clicks, &error)
            || fail(error);
    }

    int cardCount()
    {
        // -1 stands for an answer that is not a number, so that it cannot pass for a bubble with
        // no cards.
        return inBubble(QStringLiteral("document.querySelectorAll('.task').length")).toInt(-1);
    }
};

// ---- the discovery switch across a restart of the service

struct KRestartCase
{
    // Becomes the end of the test's name, so it must be unique among the cases and made of
    // letters, digits and underscores.
    const char* name;
    bool before; // what the person left the switch at
    bool serviceComesBackWith; // what the service has after its restart
};

// GoogleTest finds this through the type's namespace and shows the case's name in its messages
// instead of the struct's bytes.
void PrintTo(const KRestartCase& param, std::ostream* out)
{
    *out << param.name;
}

// In each case the service comes back with the opposite of what the person chose. Were the two
// equal, a panel that showed its own remembered setting would pass as well.
const KRestartCase kRestartCases[] = {
    { "SwitchedOffAndTheServiceComesBackOn", false, true },
    { "SwitchedOnAndTheServiceComesBackOff", true, false },
};

class DiscoveryAcrossServiceRestart : public WhatUsersSee,
                                      public ::testing::WithParamInterface<KRestartCase>
{ };

// Leaves the switch one way, restarts the service the other way, and expects a panel opened
// afterwards to side with the service.
TEST_P(DiscoveryAcrossServiceRestart, TheReopenedPanelShowsWhatTheServiceHas)
{
    const KRestartCase& param = GetParam();
    // Spelled as aria-checked spells it, to be compared directly with discoverySwitch().
    const QString expected
        = param.serviceComesBackWith ? QStringLiteral("true") : QStringLiteral("false");
    ASSERT_TRUE(walk().step(
        QStringLiteral("A opens the panel"), [&] { return walk().openPanel(kDocument); },
        QString()))
        << walk().lastError().toStdString();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A leaves discovery %1").arg(param.before ? "on" : "off"),
        [&] { return setDiscovery(param.before); }, QStringLiteral("switch-before")))
        << why();
    // The windows go before the restart, as the case is about a panel opened after it.
    closeWindows();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A's service restarts with discovery %1")
            .arg(param.serviceComesBackWith ? "on" : "off"),
        [&] {
            QString error;
            return world().restartService(sender(), param.serviceComesBackWith, &error)
                || fail(error);
        },
        QString()))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A opens the panel again: the switch shows what the service has"),
        [&] {
            // The switch is waited for, as it need not show the service's value the moment the
            // panel opens. On a time-out it is read once more for the message, where an empty
            // value means that the page has no switch.
            return (walk().openPanel(kDocument) || fail(walk().lastError()))
                && (waitUntil([&] { return discoverySwitch() == expected; }, kStepTimeoutMs)
                    || fail(QStringLiteral("the switch shows \"%1\", the service has \"%2\"")
                                .arg(discoverySwitch(), expected)));
        },
        QStringLiteral("switch-after")))
        << why();
    if (param.serviceComesBackWith) {
        // The service searches as the switch says: the other computer is found again.
        ASSERT_TRUE(walk().step(
            QStringLiteral("A finds B"), [&] { return walk().waitForReceiver(); },
            QStringLiteral("found-after-restart")))
            << walk().lastError().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Restarts, DiscoveryAcrossServiceRestart,
    ::testing::ValuesIn(kRestartCases), [](const ::testing::TestParamInfo<KRestartCase>& param) {
        return std::string(param.param.name);
    });

// ---- a double click on Send

TEST_F(WhatUsersSee, ADoubleClickOnSendStartsOneRequestOnly)
{
    // Taken before anything is sent, so that copies already in B's account do not count.
    const int copiesBefore = receivedCopies();
    // Without this, a failed count of -1 before and an empty account after would satisfy the last
    // check, as -1 + 1 is 0.
    ASSERT_GE(copiesBefore, 0) << "B's host lists its files";
    ASSERT_TRUE(walk().step(
        QStringLiteral("A opens the panel for ") + kDocument,
        [&] { return walk().openPanel(kDocument); }, QString()))
        << walk().lastError().toStdString();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A switches discovery on"), [&] { return walk().switchDiscoveryOn(); },
        QString()))
        << walk().lastError().toStdString();
    // Send sits in B's row, so the row must be there before the mouse can aim at it.
    ASSERT_TRUE(walk().step(
        QStringLiteral("A finds B"), [&] { return walk().waitForReceiver(); },
        QStringLiteral("double-click-found")))
        << walk().lastError().toStdString();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A double-clicks Send"),
        [&] {
            // Two real clicks at one spot, found once beforehand: the second lands there whatever
            // the page has made of the button after the first. If the row or its button is
            // missing, the script gives null and the step fails with nothing clicked.
            return clickInShare(
                QStringLiteral(
                    "(function () { var r = %1; return r && r.querySelector('.send'); })()")
                    .arg(receiverRow()),
                2);
        },
        QString()))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("B sees the request"), [&] { return walk().waitRequest(); },
        QStringLiteral("double-click-request")))
        << walk().lastError().toStdString();
    // A second request would have been sent with the first: it has reached B by the time the
    // first one's file has.
    ASSERT_TRUE(walk().step(
        QStringLiteral("B accepts and gets the file"),
        [&] { return walk().accept() && walk().waitReceiverState(QStringLiteral("received")); },
        QStringLiteral("double-click-received")))
        << walk().lastError().toStdString();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A sees the file was received"),
        [&] { return walk().waitSenderState(QStringLiteral("finished")); },
        QStringLiteral("double-click-finished")))
        << walk().lastError().toStdString();
    // The two counts catch different faults: a second request shows as another card even if nobody
    // accepts it, a file stored twice shows as another copy.
    EXPECT_EQ(cardCount(), 1) << "B's bubble holds one card";
    EXPECT_EQ(receivedCopies(), copiesBefore + 1) << "B's account got one copy";
}

// ---- closing the panel while a request waits

struct KCloseCase
{
    const char* name;
    // How the person closes the panel on A: keys, or else a click on its close button.
    QStringList keys;
};

void PrintTo(const KCloseCase& param, std::ostream* out)
{
    *out << param.name;
}

// An empty key list selects the mouse in closePanel().
const KCloseCase kCloseCases[] = {
    { "Escape", { QStringLiteral("Escape") } },
    { "TheCloseButton", {} },
};

class ClosingWithARequestWaiting : public WhatUsersSee,
                                   public ::testing::WithParamInterface<KCloseCase>
{
protected:
    // Called twice in the test, so the panel is closed the same way before and after the person
    // changes their mind.
    bool closePanel()
    {
        const KCloseCase& param = GetParam();
        // The panel has had the keyboard since it opened.
        if (!param.keys.isEmpty())
            return pressKeys(sender(), param.keys);
        return clickInShare(QStringLiteral("document.querySelector('.bar-close')"), 1);
    }

    // Asks the host, not the page, so it can still answer once the panel's page is gone.
    bool panelOpen() { return sender().control->state().value(QLatin1String("share")).toBool(); }

    // The question is part of the panel's page. That it is absent does not prove the panel is
    // still open, so the test checks that separately.
    bool asking()
    {
        return inShare(QStringLiteral("!!document.querySelector('#closeAsk')")).toBool();
    }
};

TEST_P(ClosingWithARequestWaiting, ThePanelAsksFirstAndClosingWithdrawsTheRequest)
{
    requestReachesTheReceiver(kDocument);
    // An ASSERT that fails inside the helper leaves only the helper; without this check the test
    // would go on with no request waiting.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(walk().step(
        QStringLiteral("A closes the panel (%1): it asks first").arg(GetParam().name),
        [&] {
            // The wait ends on either outcome, and asking() then decides. A panel that closes
            // without a question thus fails at once, with "it is closed" in the message, and does
            // not use up the time-out.
            return closePanel()
                && ((waitUntil([&] { return asking() || !panelOpen(); }, kStepTimeoutMs)
                        && asking())
                    || fail(
                        QStringLiteral("the panel did not ask; it is %1")
                            .arg(sender().control->state().value(QLatin1String("share")).toBool()
                                    ? "open"
                                    : "closed")));
        },
        QStringLiteral("close-asks")))
        << why();
    // Asking alone must change nothing on either side; the request may be withdrawn only after the
    // person confirms.
    EXPECT_EQ(walk().senderState(), QStringLiteral("waiting")) << "A's request still waits";
    EXPECT_EQ(walk().receiverState(), QStringLiteral("request")) << "B still sees the request";
    ASSERT_TRUE(walk().step(
        QStringLiteral("A keeps the panel open (Escape)"),
        [&] {
            // Escape answers the question here, also in the case where the close button raised it.
            return pressKeys(sender(), { QStringLiteral("Escape") })
                && (waitUntil([&] { return !asking(); }, kStepTimeoutMs)
                    || fail(QStringLiteral("the question stays")));
        },
        QStringLiteral("kept-open")))
        << why();
    // The question would be gone too if Escape had closed the whole panel, so the panel itself is
    // checked.
    EXPECT_TRUE(sender().control->state().value(QLatin1String("share")).toBool())
        << "the panel is open";
    EXPECT_EQ(walk().senderState(), QStringLiteral("waiting")) << "A's request still waits";
    ASSERT_TRUE(walk().step(
        QStringLiteral("A closes it again and confirms with Enter"),
        [&] {
            // The order matters: Enter is pressed only once the confirming button has the focus,
            // which must take no more than two Tabs. Each && stops the chain at the first part
            // that fails, so Enter never goes to some other control.
            return closePanel()
                && (waitUntil([&] { return asking(); }, kStepTimeoutMs)
                    || fail(QStringLiteral("the panel did not ask again")))
                && pressUntilFocused(sender(), QStringLiteral("share"), QStringLiteral("Tab"),
                    QStringLiteral("e.classList.contains('close-now')"), 2)
                && pressKeys(sender(), { QStringLiteral("Return") })
                && (waitUntil(
                        [&] {
                            return !sender()
                                        .control->state()
                                        .value(QLatin1String("share"))
                                        .toBool();
                        },
                        kStepTimeoutMs)
                    || fail(QStringLiteral("the panel stays open")));
        },
        QString()))
        << why();
    // A's panel is closed by now, so the outcome is read from B's card, which must go from
    // "request" to "cancelled".
    ASSERT_TRUE(walk().step(
        QStringLiteral("B sees the request withdrawn"),
        [&] { return walk().waitReceiverState(QStringLiteral("cancelled")); },
        QStringLiteral("withdrawn")))
        << walk().lastError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingWithARequestWaiting, ::testing::ValuesIn(kCloseCases),
    [](const ::testing::TestParamInfo<KCloseCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
