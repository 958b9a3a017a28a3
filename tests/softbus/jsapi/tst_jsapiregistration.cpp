/*
 * Checks that initHandlers makes the page's object return a soft-bus handler that is tied to it
 * and owned by it, beside the crossaccount one.
 */
#include "jsbridge/kcrossaccountjsobj.h"
#include "softbus/jsapi/kcommunicatorjshandler.h"

#include <gtest/gtest.h>

namespace {

using SoftBus::Business::JsApiHander::KCommunicatorJSHandler;

TEST(JsApiRegistration, TheBridgeObjectServesSoftBusCallsBesideItsOwnHandle)
{
    KCrossAccountJsObj object(nullptr, nullptr);
    object.initHandlers();
    auto* handler = qobject_cast<KCommunicatorJSHandler*>(
        object.handler(QStringLiteral("softbus.communicator")));
    // Stops the test on null, since the next lines dereference the handler.
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->jsObject(), &object) << "answers go out through the page's object";
    EXPECT_EQ(handler->parent(), &object) << "destroyed with the object";
    EXPECT_NE(object.handler(QStringLiteral("crossaccount")), nullptr);
}

} // namespace
