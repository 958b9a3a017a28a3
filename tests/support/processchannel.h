#pragma once

#include "support/kfakecloudsvrproxy.h"
#include "support/kfakesoftbus.h"

// The host channel and soft-bus service of the test process. The test main installs the
// channel on the application before any test runs: the process-wide soft-bus proxy binds to
// the channel it finds when it is first used, so every test of a process shares this one.
KFakeCloudSvrProxy& processChannel();
KFakeSoftBus& processSoftBus();
