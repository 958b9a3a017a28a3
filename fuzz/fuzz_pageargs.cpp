// Hands arbitrary text to the web-view kit's readers of page calls: the call text a page sends
// over the web channel (handler, method, argument text) and the argument object a page method
// reads (parseContextArgs). Whatever a page sends, reading it may not stop the program, and a
// call that reads must have a handler and a method.
#include "zavlite/webview/kxwebviewpagecall.h"

#include <QByteArray>
#include <QString>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Qt 5.15's JSON parser loses the value of a key that an object repeats ({"a":{},"a":1} leaks
// the first value), also in a text that fails to parse later. That is the library's, not the
// kit's, and would end every run at the first repeated key, so allocations made while a text
// is read are left out of the leak check.
class QtJsonLeaksIgnored
{
public:
    QtJsonLeaksIgnored() { __lsan_disable(); }
    ~QtJsonLeaksIgnored() { __lsan_enable(); }
    QtJsonLeaksIgnored(const QtJsonLeaksIgnored&) = delete;
    QtJsonLeaksIgnored& operator=(const QtJsonLeaksIgnored&) = delete;
};

} // namespace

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
