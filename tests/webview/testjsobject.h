#pragma once

#include "zavlite/webview/kxwebviewasynjsobject.h"

class TestJsHandler;

// A bridge object as a plug-in writes one: registers its handler "test" in initHandlers.
class TestJsObject : public KxWebViewAsynJSObject
{
    Q_OBJECT
public:
    TestJsObject(QObject* parent, QObject* runner);

    void initHandlers() override;

    TestJsHandler* testHandler() const;
    int initCount = 0;
};
