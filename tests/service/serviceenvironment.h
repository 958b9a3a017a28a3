#pragma once

#include "support/kserviceprocess.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

// The one service this test process runs and the host channel connected to it. The main
// starts both before the first test: the process-wide soft-bus proxy binds to the channel it
// finds at its first use.
KServiceProcess& testService();
KChannelCloudSvrProxy& testChannel();

// Generous: CI runs the service under AddressSanitizer on two cores.
constexpr int answerTimeoutMs = 20000;
