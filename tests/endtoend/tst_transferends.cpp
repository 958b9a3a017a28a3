#include "kendtoendtest.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>

// How a transfer ends when it is not answered the usual way, as both people see it: the other
// computer's service is gone, the receiver closes the bubble or does nothing, this computer's own
// service stops, one of the two signs out. Each side's page must say what happened at once and
// leave nothing stale behind.
namespace {

// The sender's wait for an answer in the case that lets it run out: shorter than the receiver's
// own, so that the receiver's card shows the sender's word and not its own expiry.
constexpr int kShortSendTimeoutSeconds = 6;
// Between two looks at a page: each look runs a script in it, which a busy computer feels.
constexpr int kPollMs = 200;

// Until the condition holds or a step's time is up; which of the two.
template<typename Condition>
bool eventually(Condition condition)
{
    QDeadlineTimer deadline(KEndToEndTest::kStepTimeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(kPollMs);
    }
    return true;
}

class TransferEnds : public KEndToEndTest
{
protected:
    void TearDown() override
    {
        if (s_world)
            bringComputersBack();
        KEndToEndTest::TearDown();
    }

    // Later cases start with both services running and both hosts signed in with the world's
    // configuration, whatever this case left.
    void bringComputersBack()
    {
        bool hostsRestarted = false;
        for (KEndToEndWorld::Computer* computer : { &sender(), &receiver() }) {
            QString error;
            if (!world().isServiceRunning(*computer)) {
                EXPECT_TRUE(world().startServiceAgain(*computer, true, &error))
                    << error.toStdString();
            }
            const bool signedIn = computer->control
                && computer->control->state().value(QLatin1String("signedIn")).toBool();
            if (!signedIn || !computer->configPath.isEmpty()) {
                EXPECT_TRUE(world().restartHost(*computer, {}, &error)) << error.toStdString();
                hostsRestarted = true;
            }
        }
        if (hostsRestarted) {
            makeWalk();
            EXPECT_TRUE(walk().waitSignedIn()) << walk().lastError().toStdString();
        }
    }

    bool receiverListed()
    {
        return (walk().openPanel(kDocument) && walk().switchDiscoveryOn()
                   && walk().waitForReceiver())
            || fail(walk().lastError());
    }

    // What A's row for B shows: its state, status text, its buttons' texts and whether it is
    // marked offline; null while there is no row.
    QJsonObject row()
    {
        return inShare(QStringLiteral("(function () { var r = %1; if (!r) return null;"
                                      " var s = r.querySelector('.device-status-text');"
                                      " var b = [].map.call(r.querySelectorAll('button'),"
                                      " function (e) { return e.textContent; });"
                                      " return { state: r.dataset.state, text: s ? s.textContent"
                                      " : '', buttons: b, offline: r.classList.contains('offline')"
                                      " }; })()")
                           .arg(receiverRow()))
            .toObject();
    }

    // What B's newest card from A shows: its state and note; null while there is none.
    QJsonObject card()
    {
        return inBubble(QStringLiteral("(function () { var c = document.querySelector('.task');"
                                       " if (!c) return null;"
                                       " var n = c.querySelector('.task-note-text');"
                                       " return { state: c.dataset.state, note: n ? n.textContent"
                                       " : '', count: document.querySelectorAll('.task').length"
                                       " }; })()"))
            .toObject();
    }

    static QString describe(const QJsonObject& object)
    {
        return object.isEmpty()
            ? QStringLiteral("nothing")
            : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // Waits until A's row has left `state` (a row that goes meanwhile counts as left), then
    // checks where it ended: the end that comes instead of a time-out shows as another state.
    bool senderEndsAs(const QString& from, const QString& state, const QString& text)
    {
        QJsonObject now;
        eventually([&] {
            now = row();
            return now.value(QLatin1String("state")).toString() != from;
        });
        return (now.value(QLatin1String("state")).toString() == state
                   && now.value(QLatin1String("text")).toString().contains(text))
            || fail(QStringLiteral("A's row for B is %1, not \"%2\" saying \"%3\"")
                        .arg(describe(now), state, text));
    }

    bool rowOffers(const QString& button)
    {
        const QJsonObject now = row();
        return now.value(QLatin1String("buttons")).toArray().contains(button)
            || fail(QStringLiteral("A's row for B offers no %1: %2").arg(button, describe(now)));
    }

    bool receiverEndsAs(const QString& state, const QString& note)
    {
        QJsonObject now;
        eventually([&] {
            now = card();
            return now.value(QLatin1String("state")).toString() != QLatin1String("request");
        });
        return (now.value(QLatin1String("state")).toString() == state
                   && now.value(QLatin1String("note")).toString() == note)
            || fail(QStringLiteral("B's card is %1, not \"%2\" saying \"%3\"")
                        .arg(describe(now), state, note));
    }

    bool windowGoes(KEndToEndWorld::Computer& computer, const char* window)
    {
        return eventually([&] {
            return !computer.control->state().value(QLatin1String(window)).toBool();
        }) || fail(QStringLiteral("the %1 of %2 stays open").arg(window, computer.label));
    }

    bool serviceBack(KEndToEndWorld::Computer& computer)
    {
        QString error;
        // The host signs in to it again, and then the cloud vouches for the computer anew.
        return (world().startServiceAgain(computer, true, &error) || fail(error))
            && (computer.service->waitForLog(
                    QStringLiteral("this device is registered with the cloud"), kStepTimeoutMs)
                || fail(QStringLiteral("the service of %1 is not registered again")
                            .arg(computer.label)));
    }
};

// ---- the receiver's service is not running

TEST_F(TransferEnds, ARequestToAComputerWhoseServiceIsGoneEndsAtOnceAndLeavesNothingBehind)
{
    ASSERT_TRUE(walk().step(
        QStringLiteral("A lists B"), [&] { return receiverListed(); }, QStringLiteral("listed")))
        << why();
    // Gone without a goodbye, as in a crash: A still lists B when it presses Send.
    world().stopService(receiver(), true);
    ASSERT_TRUE(walk().step(
        QStringLiteral("B's service is gone; A sends: not sent, and A may try again"),
        [&] {
            return (walk().send() || fail(walk().lastError()))
                && senderEndsAs(QStringLiteral("waiting"), QStringLiteral("failed"),
                    QStringLiteral("could not be reached"))
                && rowOffers(QStringLiteral("Try again"));
        },
        QStringLiteral("not-sent")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("B's service is back: B shows no card of the request that never came"),
        [&] {
            return serviceBack(receiver()) && (eventually([&] {
                const QJsonObject now = row();
                return !now.isEmpty() && !now.value(QLatin1String("offline")).toBool()
                    && now.value(QLatin1String("buttons")).toArray().size() == 1;
            }) || fail(QStringLiteral("A does not list B again: ") + describe(row())))
                && (!receiver().control->state().value(QLatin1String("bubble")).toBool()
                    || fail(QStringLiteral("B shows a bubble: ") + describe(card())));
        },
        QStringLiteral("receiver-back")))
        << why();
    // A that lost sight of B meanwhile lists it afresh with Send; else the row still offers
    // Try again. Either reaches B now, with the one request alone.
    ASSERT_TRUE(walk().step(
        QStringLiteral("A sends again: B gets the request, and only it"),
        [&] {
            std::cout
                << "  A presses "
                << row().value(QLatin1String("buttons")).toArray().first().toString().toStdString()
                << std::endl;
            return (walk().send() || fail(walk().lastError()))
                && (walk().waitRequest() || fail(walk().lastError()))
                && (card().value(QLatin1String("count")).toInt() == 1
                    || fail(QStringLiteral("B's bubble holds more than the new card: ")
                        + describe(card())));
        },
        QStringLiteral("sent-again")))
        << why();
}

// ---- the request is not answered

struct KUnansweredCase
{
    const char* name;
    // B closes its bubble; else nobody does anything until A's wait is over.
    bool receiverCloses;
    const char* senderState;
    const char* senderText;
    // What A's row offers next: a request B saw and let go is sent anew, one that ran out is
    // tried again.
    const char* senderButton;
};

void PrintTo(const KUnansweredCase& param, std::ostream* out)
{
    *out << param.name;
}

const KUnansweredCase kUnansweredCases[] = {
    { "TheReceiverClosesTheBubble", true, "dismissed", " closed the request without answering",
        "Send" },
    { "NobodyAnswersInTime", false, "timedout", "No answer in time", "Try again" },
};

class UnansweredRequest : public TransferEnds, public ::testing::WithParamInterface<KUnansweredCase>
{ };

TEST_P(UnansweredRequest, BothSeeHowItEnded)
{
    const KUnansweredCase& param = GetParam();
    if (!param.receiverCloses) {
        QString error;
        ASSERT_TRUE(world().restartHost(
            sender(), remoteConfigWithSendTimeout(kShortSendTimeoutSeconds), &error))
            << error.toStdString();
        makeWalk();
        ASSERT_TRUE(walk().waitSignedIn()) << walk().lastError().toStdString();
    }
    requestReachesTheReceiver(kDocument);
    if (HasFatalFailure())
        return;
    if (param.receiverCloses) {
        ASSERT_TRUE(walk().step(
            QStringLiteral("B closes its bubble without answering"),
            [&] {
                return (inBubble(QStringLiteral(
                                     "(function () { var b = document.querySelector('.bar-close');"
                                     " if (!b) return false; b.click(); return true; })()"))
                               .toBool()
                           || fail(QStringLiteral("B's bubble has no close button")))
                    && windowGoes(receiver(), "bubble");
            },
            QString()))
            << why();
    }
    ASSERT_TRUE(walk().step(
        QStringLiteral("A's row says how it ended"),
        [&] {
            return senderEndsAs(QStringLiteral("waiting"), QString::fromUtf8(param.senderState),
                       QString::fromUtf8(param.senderText))
                && rowOffers(QString::fromUtf8(param.senderButton));
        },
        QStringLiteral("sender-ended")))
        << why();
    if (param.receiverCloses) {
        EXPECT_TRUE(row().value(QLatin1String("text")).toString().contains(kReceiverDevice))
            << "A's row names B: " << describe(row()).toStdString();
        return;
    }
    EXPECT_TRUE(walk().step(
        QStringLiteral("B's card reads as expired by the sender, not as cancelled"),
        [&] {
            return receiverEndsAs(QStringLiteral("expired"),
                QStringLiteral("This request expired: the sender stopped waiting for an answer."));
        },
        QStringLiteral("receiver-expired")))
        << why();
}

INSTANTIATE_TEST_SUITE_P(Ends, UnansweredRequest, ::testing::ValuesIn(kUnansweredCases),
    [](const ::testing::TestParamInfo<KUnansweredCase>& param) {
        return std::string(param.param.name);
    });

// ---- this computer's own service stops

struct KOwnServiceCase
{
    const char* name;
    bool asACrash;
};

void PrintTo(const KOwnServiceCase& param, std::ostream* out)
{
    *out << param.name;
}

const KOwnServiceCase kOwnServiceCases[] = {
    { "Stopped", false },
    { "Crashed", true },
};

class OwnServiceStops : public TransferEnds, public ::testing::WithParamInterface<KOwnServiceCase>
{ };

TEST_P(OwnServiceStops, ThePanelSaysSoAndCarriesOnWhenItIsBack)
{
    ASSERT_TRUE(walk().step(
        QStringLiteral("A lists B"), [&] { return receiverListed(); }, QString()))
        << why();
    world().stopService(sender(), GetParam().asACrash);
    const QString says = QStringLiteral(
        "(function () { var s = document.querySelector('#serviceStopped');"
        " return { stopped: s ? s.textContent : null, off: !!document.querySelector('.empty-off'),"
        " body: document.body.textContent }; })()");
    ASSERT_TRUE(walk().step(
        QStringLiteral(
            "A's service is gone: the panel says this computer's service is not running"),
        [&] {
            QJsonObject now;
            eventually([&] {
                now = inShare(says).toObject();
                return now.value(QLatin1String("stopped")).isString();
            });
            const QString body = now.value(QLatin1String("body")).toString();
            return (now.value(QLatin1String("stopped"))
                           .toString()
                           .contains(QStringLiteral("transfer service is not running"))
                       && !now.value(QLatin1String("off")).toBool()
                       && !body.contains(QStringLiteral("Discovery is off"))
                       && !body.contains(QStringLiteral("No computer found")))
                || fail(QStringLiteral("the panel shows \"%1\"").arg(body));
        },
        QStringLiteral("service-stopped")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A's service is back: the panel lists B again"),
        [&] {
            return serviceBack(sender())
                && (eventually([&] {
                       return !inShare(
                                  QStringLiteral("!!document.querySelector('#serviceStopped')"))
                                   .toBool()
                           && !row().isEmpty();
                   })
                    || fail(QStringLiteral("the panel does not carry on: ")
                        + inShare(QStringLiteral("document.body.textContent")).toString()));
        },
        QStringLiteral("service-back")))
        << why();
}

INSTANTIATE_TEST_SUITE_P(Ways, OwnServiceStops, ::testing::ValuesIn(kOwnServiceCases),
    [](const ::testing::TestParamInfo<KOwnServiceCase>& param) {
        return std::string(param.param.name);
    });

// ---- a sign-out while a request is open

struct KSignOutCase
{
    const char* name;
    bool senderSignsOut; // else the receiver, with the card open
};

void PrintTo(const KSignOutCase& param, std::ostream* out)
{
    *out << param.name;
}

const KSignOutCase kSignOutCases[] = {
    { "TheSenderSignsOut", true },
    { "TheReceiverSignsOut", false },
};

class SignOutDuringATransfer : public TransferEnds,
                               public ::testing::WithParamInterface<KSignOutCase>
{ };

TEST_P(SignOutDuringATransfer, TheOtherSideIsToldAtOnceAndTheWindowsGo)
{
    const bool senderSignsOut = GetParam().senderSignsOut;
    requestReachesTheReceiver(kDocument);
    if (HasFatalFailure())
        return;
    KEndToEndWorld::Computer& leaving = senderSignsOut ? sender() : receiver();
    ASSERT_TRUE(walk().step(
        QStringLiteral("%1 signs out").arg(leaving.label),
        [&] {
            const QJsonObject answer
                = leaving.control->call({ { QStringLiteral("cmd"), QStringLiteral("signOut") } });
            return answer.value(QLatin1String("ok")).toBool()
                || fail(QStringLiteral("the sign-out answered ") + describe(answer));
        },
        QStringLiteral("signed-out")))
        << why();
    if (senderSignsOut) {
        EXPECT_TRUE(walk().step(
            QStringLiteral("B's card says the sender signed out; A's panel is gone"),
            [&] {
                return receiverEndsAs(QStringLiteral("cancelled"),
                           QStringLiteral("The sender signed out, so this request was withdrawn."))
                    && windowGoes(sender(), "share");
            },
            QStringLiteral("receiver-told")))
            << why();
        return;
    }
    EXPECT_TRUE(walk().step(
        QStringLiteral("A's row ends as dismissed; B's bubble is gone"),
        [&] {
            return senderEndsAs(QStringLiteral("waiting"), QStringLiteral("dismissed"), QString())
                && windowGoes(receiver(), "bubble");
        },
        QStringLiteral("sender-told")))
        << why();
}

INSTANTIATE_TEST_SUITE_P(Who, SignOutDuringATransfer, ::testing::ValuesIn(kSignOutCases),
    [](const ::testing::TestParamInfo<KSignOutCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
