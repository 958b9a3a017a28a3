// The broadcast text the service writes and the transport splits: what goes in comes out.
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/ksoftbusbroadcast.h"

#include "support/casename.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <json/value.h>

#include <ostream>
#include <string>

namespace {

using SoftBus::Protocol::KSoftBusBroadcast;
using SoftBus::Protocol::SoftBusEvent;

// The event object a split message carries; null when its "SoftBusEvent" is absent or no JSON.
Json::Value carriedEvent(const KSoftBusBroadcast::Split& split)
{
    const auto found = split.parameters.find(QStringLiteral("SoftBusEvent"));
    if (found == split.parameters.end())
        return Json::Value();
    // Base64 is pure ASCII, so toLatin1 loses nothing. This form of fromBase64 skips invalid
    // characters instead of failing, which leaves it to the parse below to reject damaged text.
    const QByteArray text = QByteArray::fromBase64(found.value().toLatin1());
    Json::Value event;
    if (!SoftBus::Protocol::JsonFields::parseObject(text.toStdString(), event))
        return Json::Value();
    return event;
}

// An event whose Base64 text ends in "=" (padded) or does not, by the length of its return text.
SoftBusEvent sizedEvent(bool padded)
{
    SoftBusEvent event { "send", 0, "{}", {} };
    // Each blank lengthens the encoded event by one byte, and Base64 needs no padding only when
    // the length is a multiple of three. The loop therefore ends after two blanks at most: 31
    // bytes are padded, 33 are not.
    while (KSoftBusBroadcast::encode(event).endsWith(QLatin1Char('=')) != padded)
        event.returned += ' ';
    return event;
}

struct RoundTripCase
{
    const char* name;
    SoftBusEvent event;
    // States whether "__action__" must be present, which differs from the event having an action:
    // a send event with one expects false, a listenMessage event with an empty one expects true.
    bool hasAction;

    friend std::ostream& operator<<(std::ostream& os, const RoundTripCase& c)
    {
        return os << c.name;
    }
};

class BroadcastRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{ };

TEST_P(BroadcastRoundTrip, SplitGivesBackTheEncodedEvent)
{
    const SoftBusEvent& in = GetParam().event;
    const KSoftBusBroadcast::Split split = KSoftBusBroadcast::split(KSoftBusBroadcast::encode(in));

    EXPECT_EQ(split.action, QStringLiteral("broadcast"));
    const Json::Value event = carriedEvent(split);
    // Ends the test when nothing was carried, before the members are looked up.
    ASSERT_TRUE(event.isObject());
    EXPECT_EQ(event["__method__"].asString(), in.method);
    // Checked before asInt, because a missing member reads as null and null converts to 0, the
    // code most rows expect.
    ASSERT_TRUE(event["__code__"].isInt());
    EXPECT_EQ(event["__code__"].asInt(), in.code);
    EXPECT_EQ(event["__return__"].asString(), in.returned);
    // Membership needs its own check, since a missing "__action__" would also read as an empty
    // string and so match an empty action.
    EXPECT_EQ(event.isMember("__action__"), GetParam().hasAction);
    if (GetParam().hasAction) {
        EXPECT_EQ(event["__action__"].asString(), in.action);
    }
}

// The row with separators puts "&", "=" and even "force=true" inside the return text; none of them
// may split the message, because they travel inside the Base64 value.
INSTANTIATE_TEST_SUITE_P(Events, BroadcastRoundTrip,
    ::testing::Values(RoundTripCase { "send",
                          { "send", 0, R"({"taskId":1,"done":true,"body":"{}"})", {} }, false },
        RoundTripCase { "sendWithServiceCode", { "send", 1004, "{}", {} }, false },
        RoundTripCase { "sendIgnoresAnAction", { "send", 0, "{}", R"({"ability":1})" }, false },
        RoundTripCase { "listenMessage",
            { "listenMessage", 0, R"({"taskId":2})", R"({"ability":1,"type":6})" }, true },
        RoundTripCase { "listenMessageWithEmptyAction", { "listenMessage", 0, "{}", {} }, true },
        RoundTripCase { "textWithSeparatorsAndNonAscii",
            { "send", -7, "a&b=c&force=true \xe5\x90\x8d \xf0\x9f\x98\x80", {} }, false },
        RoundTripCase { "paddedBase64", sizedEvent(true), false },
        RoundTripCase { "unpaddedBase64", sizedEvent(false), false }),
    CaseName());

// Only the forced form lets a value keep the "=" of its Base64 padding.
struct PaddingCase
{
    const char* name;
    bool padded;
    // When false, the test removes the force piece from the encoded message before splitting it.
    bool forced;
    // Whether the event object is expected to come out of the split.
    bool carried;

    friend std::ostream& operator<<(std::ostream& os, const PaddingCase& c) { return os << c.name; }
};

class BroadcastPadding : public ::testing::TestWithParam<PaddingCase>
{ };

TEST_P(BroadcastPadding, EventSurvivesTheSplitOnlyWhenItsPiecesAreTrusted)
{
    const PaddingCase& c = GetParam();
    QString message = KSoftBusBroadcast::encode(sizedEvent(c.padded));
    // Guards the removal below: if encode wrote the piece differently, nothing would be removed
    // and the unforced rows would test the forced form. Taking out one "&" with it turns
    // "x&force=true&y" into "x&y".
    ASSERT_TRUE(message.contains(QStringLiteral("&force=true&")));
    if (!c.forced)
        message.remove(QStringLiteral("force=true&"));

    const KSoftBusBroadcast::Split split = KSoftBusBroadcast::split(message);

    // Holds in all four rows, so losing a padded value does not cost the message its action.
    EXPECT_EQ(split.action, QStringLiteral("broadcast"));
    EXPECT_EQ(carriedEvent(split).isObject(), c.carried) << message.toStdString();
}

// All four combinations are listed; only padding without the force piece loses the event.
INSTANTIATE_TEST_SUITE_P(Forms, BroadcastPadding,
    ::testing::Values(PaddingCase { "paddedForced", true, true, true },
        PaddingCase { "paddedUnforcedIsLost", true, false, false },
        PaddingCase { "unpaddedForced", false, true, true },
        PaddingCase { "unpaddedUnforced", false, false, true }),
    CaseName());

// Messages that are no soft-bus broadcast: the action is whatever "act" said, or nothing.
struct ActionCase
{
    const char* name;
    const char* message;
    // An empty string stands for no action; QString compares null and empty as equal, so either
    // result passes.
    const char* action;

    friend std::ostream& operator<<(std::ostream& os, const ActionCase& c) { return os << c.name; }
};

class BroadcastAction : public ::testing::TestWithParam<ActionCase>
{ };

TEST_P(BroadcastAction, OnlyAnActPieceNamesTheAction)
{
    const KSoftBusBroadcast::Split split
        = KSoftBusBroadcast::split(QString::fromUtf8(GetParam().message));

    EXPECT_EQ(split.action, QString::fromUtf8(GetParam().action));
    // The piece is consumed even where its value is rejected. The lookup is case-sensitive, so it
    // says nothing about the "ACT" row.
    EXPECT_FALSE(split.parameters.contains(QStringLiteral("act")));
}

// Without force, a piece with two "=" is dropped, so "act=broadcast=x" names no action. With force
// it is cut at the first "=", which leaves "broadcast=x". Where "act" occurs twice, the second
// value replaces the first.
INSTANTIATE_TEST_SUITE_P(Messages, BroadcastAction,
    ::testing::Values(ActionCase { "noActPiece", "SoftBusEvent=e30", "" },
        ActionCase { "empty", "", "" },
        ActionCase { "otherAction", "act=loginChanged&SoftBusEvent=e30", "loginChanged" },
        ActionCase { "actWithTwoEqualsUnforced", "act=broadcast=x&SoftBusEvent=e30", "" },
        ActionCase { "actWithTwoEqualsForced", "force=true&act=broadcast=x", "broadcast=x" },
        ActionCase { "actInOtherCase", "ACT=broadcast&SoftBusEvent=e30", "" },
        ActionCase { "laterActWins", "act=broadcast&act=other", "other" }),
    CaseName());

} // namespace
