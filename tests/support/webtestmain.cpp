#include "support/testenvironment.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Tests with web views: a real display (xvfb-run) and the kit's process set-up before the
// application object exists, as the host does it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    KxWebViewContainer::prepareEnvironment();
    KxWebViewContainer::registerCustomSchemes({ QStringLiteral("crossaccounttransferimg") });
    KCoreApplication app(argc, argv);
    setUpTestProcess(app, argv[0]);
    return RUN_ALL_TESTS();
}
