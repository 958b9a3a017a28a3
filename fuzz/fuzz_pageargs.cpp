// Hands arbitrary text to the web-view kit's readers of page calls: the call text a page sends
// over the web channel (handler, method, argument text) and the argument object a page method
// reads (parseContextArgs). Whatever a page sends, reading it may not stop the program, and a
// call that reads must have a handler and a method.
#include "qtjsonleaksignored.h"
#include "zavlite/webview/kxwebviewpagecall.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace { } // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const QtJsonLeaksIgnored ignored;
    KxWebViewPageCall call;
    if (KxWebViewPageCall::parse(text, &call)) {
        if (call.handlerName.isEmpty() || call.methodName.isEmpty())
            std::abort();
        bool isObject = false;
        const QVariantMap arguments = KxWebViewPageCall::arguments(call.argumentsJson, &isObject);
        if (!isObject && !arguments.isEmpty())
            std::abort();
    }

    bool isObject = false;
    const QVariantMap arguments = KxWebViewPageCall::arguments(text, &isObject);
    if (!isObject && !arguments.isEmpty())
        std::abort();
    return 0;
}
