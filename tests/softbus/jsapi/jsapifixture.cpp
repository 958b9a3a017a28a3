/*
 * Drives the page-facing handler without a web view: page methods are invoked by name through the
 * meta-object, and what they publish or raise is gathered by signal connections into m_results and
 * m_raised. SetUp drains queued events, clears the fake service and notes how many channel calls
 * exist, so a test can tell its own traffic from earlier traffic. A test then calls a method, has
 * the fake service answer or emit, and waits on the gathered lists.
 */
#include "jsapifixture.h"

#include "support/processchannel.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QTest>

using SoftBus::Business::JsApiHander::KCommunicatorJSHandler;

// Text that does not parse, or that holds an array, records a failure and still yields an empty
// object, so the caller runs on.
QJsonObject jsonObject(const QString& text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_TRUE(document.isObject())
        << text.toStdString() << ": " << error.errorString().toStdString();
    return document.object();
}

QString compactText(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so equal objects give equal text and can be compared with
    // literals.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool containsJson(const QJsonValue& actual, const QJsonValue& expected)
{
    if (expected.isObject()) {
        if (!actual.isObject())
            return false;
        const QJsonObject have = actual.toObject();
        const QJsonObject want = expected.toObject();
        // The expected keys drive the loop: {"a":1,"b":2} holds {"a":1} but not the reverse, and
        // an expected {} matches any object.
        for (auto it = want.begin(); it != want.end(); ++it) {
            if (!have.contains(it.key()) || !containsJson(have.value(it.key()), it.value()))
                return false;
        }
        return true;
    }
    if (expected.isArray()) {
        const QJsonArray have = actual.toArray();
        const QJsonArray want = expected.toArray();
        // toArray() turns a non-array into an empty array, so without the isArray check a plain 7
        // would match an expected [].
        if (!actual.isArray() || have.size() != want.size())
            return false;
        for (int i = 0; i < want.size(); ++i) {
            if (!containsJson(have.at(i), want.at(i)))
                return false;
        }
        return true;
    }
    return actual == expected;
}

QString deviceText(const char* deviceId)
{
    return QStringLiteral(
        R"({"identify_info":{"app_id":"a","user_id":"u","device_id":"%1","device_name":"PC"},)"
        R"("ability_info":[{"action":"x","version":1}],)"
        R"("client_info":{"version":"1","channel":"c","type":"pc"},)"
        R"("additional_info":{},"ext":"","os_info":{"type":"linux"},)"
        R"("net_info":{"type":"lan","ip":"192.0.2.7","ports":[7000]},)"
        R"("status":1,"register_time":1,"last_modified_time":2})")
        .arg(QLatin1String(deviceId));
}

void settleEvents()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
}

void answerSend(
    KFakeSoftBus& bus, bool latest, int type, int ability, const QString& body, int code, bool done)
{
    // The transport learns the task id from the queued reply to its call.
    settleEvents();
    const QList<KFakeSoftBus::Request> sends = bus.sends(type, ability);
    // A failed ASSERT leaves this helper but not the calling test. It also keeps constFirst and
    // constLast off an empty list.
    ASSERT_FALSE(sends.isEmpty()) << "nothing sent on (" << type << ", " << ability << ")";
    bus.answer(latest ? sends.constLast().taskId : sends.constFirst().taskId, body, code, done);
}

JsApiFixture::JsApiFixture()
    : m_handler(std::make_unique<KCommunicatorJSHandler>(nullptr, &m_jsObject))
{
    m_jsObject.setEventHandler(&m_events);
    QObject::connect(&m_jsObject, &KxWebViewAsynJSObject::resultPublished,
        [this](const KxWebViewJSContext& context) {
            m_results.append({ context.methodName(), context.argumentsJson(), context.result() });
        });
    QObject::connect(&m_events, &KxJSApiEventHandler::eventBroadcast,
        [this](const QString& name, const QString& text) {
            m_raised.append({ name, jsonObject(text) });
        });
}

JsApiFixture::~JsApiFixture() = default;

void JsApiFixture::SetUp()
{
    // Whatever earlier tests left queued lands before this test's calls.
    settle();
    bus().clear();
    // The channel's call list is not cleared, so this count marks where the test's own calls
    // begin.
    m_callsBefore = processChannel().calls().size();
}

void JsApiFixture::TearDown()
{
    // These switches sit on process-wide doubles; a test that stopped early would otherwise leave
    // them on for the next one.
    processChannel().setRefuseCalls(false);
    bus().setFailSends(false);
}

KFakeSoftBus& JsApiFixture::bus()
{
    return processSoftBus();
}

void JsApiFixture::call(const char* method, const QString& arguments)
{
    ASSERT_TRUE(m_handler);
    const QByteArray signature = QMetaObject::normalizedSignature(
        (QByteArray(method) + QByteArrayLiteral("(KxWebViewJSContext&)")).constData());
    const QMetaObject* meta = m_handler->metaObject();
    const int index = meta->indexOfMethod(signature.constData());
    ASSERT_GE(index, 0) << "no page method " << method;
    KxWebViewJSContext context(
        QStringLiteral("softbus.communicator"), QString::fromLatin1(method), arguments);
    const int before = m_results.size();
    // The direct connection runs the method to its end here, while the local context still exists,
    // so the checks below see the finished call.
    meta->method(index).invoke(
        m_handler.get(), Qt::DirectConnection, QGenericArgument("KxWebViewJSContext&", &context));
    EXPECT_TRUE(context.isKeptForLater()) << method << " left its answer to the kit";
    EXPECT_EQ(m_results.size(), before) << method << " published from inside the call";
}

bool JsApiFixture::waitForResults(int count)
{
    // This waits for at least count, so a surplus answer passes; callers settle and compare the
    // exact size to catch one.
    return QTest::qWaitFor([&] { return m_results.size() >= count; });
}

bool JsApiFixture::waitForEvents(int count)
{
    return QTest::qWaitFor([&] { return m_raised.size() >= count; });
}

std::string JsApiFixture::lastSentContent() const
{
    const QList<KFakeCloudSvrProxy::Call> calls = processChannel().calls();
    // Runs from the newest call back to the test's first one, skipping calls without a "content"
    // argument; with no match the result is an empty string.
    for (int i = calls.size() - 1; i >= m_callsBefore; --i) {
        const zor::lumo::LumoIpcArg* arg = calls.at(i).lumoIpcArg();
        if (!arg)
            continue;
        const auto content = arg->argMap.find("content");
        if (content != arg->argMap.end())
            return content->second;
    }
    return {};
}
