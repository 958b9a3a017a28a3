#pragma once

#include "testjsobject.h"

#include "zavlite/webview/kxwebviewcontainer.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class IWebViewContainerFactory;
class QWebEnginePage;
class TestJsHandler;

// Whether `condition` holds within the time, processing events meanwhile. Tests assert on it
// so that a time-out is a GoogleTest failure.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 20000);

// A shown host window with one container and its bridge object "clientAPI", set up in the
// order a panel uses; pages come from the tests' page folder.
class WebViewHarness
{
public:
    static QString pagePath(const QString& fileName);

    explicit WebViewHarness(int popupFlags
        = KxWebViewContainer::LinkClickedToSignal | KxWebViewContainer::PopupToSignal,
        IWebViewContainerFactory* factory = nullptr);
    ~WebViewHarness();
    WebViewHarness(const WebViewHarness&) = delete;
    WebViewHarness& operator=(const WebViewHarness&) = delete;

    // Loads `path` (a file of the page folder, optionally with "#fragment") and waits for the
    // load to finish; false when it did not finish well in time.
    bool load(const QString& path);

    KxWebViewContainer* container() const { return m_container; }
    TestJsObject* jsObject() const { return m_jsObject; }
    // Null until the page's first call had the handlers registered.
    TestJsHandler* handler() const;
    QWebEnginePage* page() const;

    // The value of a script run in the page (invalid for undefined and null).
    QVariant runJs(const QString& script) const;
    // Runs `expression` until it gives a value other than undefined or null; invalid when it
    // never does within the time.
    QVariant awaitJs(const QString& expression, int timeoutMs = 20000) const;

private:
    QWidget m_host;
    QPointer<KxWebViewContainer> m_container;
    QPointer<TestJsObject> m_jsObject;
    int m_popupFlags;
    IWebViewContainerFactory* m_factory;
};
