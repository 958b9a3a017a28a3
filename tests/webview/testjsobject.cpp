/*
 * Registers the test handler and then lets the base class finish the set-up. The count rises only
 * when the handlers were not valid yet, so a test can see whether the set-up was repeated.
 */
#include "testjsobject.h"

#include "testjshandler.h"

TestJsObject::TestJsObject(QObject* parent, QObject* runner)
    : KxWebViewAsynJSObject(parent, runner)
{ }

void TestJsObject::initHandlers()
{
    if (isHandlersValid())
        return;
    ++initCount;
    setHandler(QStringLiteral("test"), new TestJsHandler(this, this));
    KxWebViewAsynJSObject::initHandlers();
}

TestJsHandler* TestJsObject::testHandler() const
{
    return qobject_cast<TestJsHandler*>(handler(QStringLiteral("test")));
}
