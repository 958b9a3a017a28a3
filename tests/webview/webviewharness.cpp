/*
 * Drives a real web view for tests by turning asynchronous page work into blocking calls. The
 * constructor builds the shown host and container, load() must then succeed before scripts are
 * run, and runJs() and awaitJs() fetch values from the page. Waiting runs the Qt event loop, so
 * signals and page callbacks are delivered during these calls.
 */
#include "webviewharness.h"

#include "testjshandler.h"
#include "testjsobject.h"

#include "zavlite/webview/iwebviewcontainerfactory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

bool eventually(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QString WebViewHarness::pagePath(const QString& fileName)
{
    return QDir(QStringLiteral(WEBVIEW_PAGES_DIR)).filePath(fileName);
}

WebViewHarness::WebViewHarness(int popupFlags, IWebViewContainerFactory* factory)
    : m_popupFlags(popupFlags)
    , m_factory(factory)
{
    m_host.resize(480, 360);
    m_container = new KxWebViewContainer(&m_host, KxWebViewContainer::ChromiumType,
        QStringLiteral("webview_test"), 0, QStringLiteral("test"));
    m_jsObject = new TestJsObject(m_container, m_container);
    auto* layout = new QVBoxLayout(&m_host);
    // Without margins the web view fills the whole 480x360 host.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container->getWebView());
    m_host.show();
}

WebViewHarness::~WebViewHarness() = default;

bool WebViewHarness::load(const QString& path)
{
    // The spy must be connected before the browser is created, or an early loadFinished would go
    // unseen.
    QSignalSpy finished(m_container.data(), &KxWebViewContainer::loadFinished);
    if (!m_container->createBrowser(pagePath(path), 0, 0, false))
        return false;
    m_container->setJavaScriptObject(QStringLiteral("clientAPI"), m_jsObject);
    m_container->setEnableDrag(true);
    m_container->disableScrollBar(true);
    m_container->setPopupPolicy(m_popupFlags, m_factory);
    m_container->setFocusPolicy(0);
    // The signal's first argument tells success, so a load that finishes with false fails just as
    // a time-out does.
    return finished.wait(30000) && finished.constLast().value(0).toBool();
}

TestJsHandler* WebViewHarness::handler() const
{
    return m_jsObject ? m_jsObject->testHandler() : nullptr;
}

QWebEnginePage* WebViewHarness::page() const
{
    return static_cast<QWebEngineView*>(m_container->getWebView())->page();
}

QVariant WebViewHarness::runJs(const QString& script) const
{
    QVariant value;
    bool done = false;
    page()->runJavaScript(script, [&value, &done](const QVariant& result) {
        value = result;
        done = true;
    });
    // The result arrives through the callback; after 20 seconds without it the test is marked
    // failed but continues with an invalid value.
    if (!QTest::qWaitFor([&done] { return done; }, 20000))
        ADD_FAILURE() << "no result from the page for: " << script.toStdString();
    return value;
}

QVariant WebViewHarness::awaitJs(const QString& expression, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The deadline is checked only between runs: a time of 0 never runs the expression, and 1000
    // ms can stretch to about 21 seconds if the last run gets no answer.
    while (!deadline.hasExpired()) {
        const QVariant value = runJs(expression);
        // Each round trip to the page runs the event loop; no pause is needed between them.
        if (value.isValid())
            return value;
    }
    return {};
}
