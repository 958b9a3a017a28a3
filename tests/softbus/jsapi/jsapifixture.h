#pragma once

#include "softbus/jsapi/kcommunicatorjshandler.h"
#include "support/kfakesoftbus.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

// JSON written the way the cases read best: from text.
QJsonObject jsonObject(const QString& text);
QString compactText(const QJsonObject& object);
// Whether actual holds everything expected holds: the same keys with the same values in
// objects (further keys allowed), the same length in arrays, equal plain values.
bool containsJson(const QJsonValue& actual, const QJsonValue& expected);

// A complete device in its soft-bus form.
QString deviceText(const char* deviceId);

// Runs what is queued, and what that queues, a bounded number of rounds.
void settleEvents();
// Answers the first or the latest send of the operation with body, once the transport holds
// its task id.
void answerSend(KFakeSoftBus& bus, bool latest, int type, int ability, const QString& body,
    int code = 0, bool done = true);

// A handler as the kit holds it, without a web view: its bridge object reports every
// published answer and its event handler every raised event. The soft-bus service is the test
// process's double behind the process-wide proxy.
class JsApiFixture : public ::testing::Test
{
protected:
    struct Published
    {
        QString method;
        QString arguments;
        QJsonObject result;
    };
    struct Raised
    {
        QString name;
        QJsonObject payload;
    };

    JsApiFixture();
    ~JsApiFixture() override;

    void SetUp() override;
    void TearDown() override;

    // Calls the page method by name as the kit does and checks that the method kept its
    // context and published nothing while it ran.
    void call(const char* method, const QString& arguments);
    void settle() { settleEvents(); }
    bool waitForResults(int count);
    bool waitForEvents(int count);

    void answerLatest(int type, int ability, const QString& body, int code = 0, bool done = true)
    {
        answerSend(bus(), true, type, ability, body, code, done);
    }
    // The envelope text of the latest send placed with the channel.
    std::string lastSentContent() const;

    KFakeSoftBus& bus();

    KxWebViewAsynJSObject m_jsObject { nullptr, nullptr };
    KxJSApiEventHandler m_events;
    std::unique_ptr<SoftBus::Business::JsApiHander::KCommunicatorJSHandler> m_handler;
    QList<Published> m_results;
    QList<Raised> m_raised;
    int m_callsBefore = 0;
};
