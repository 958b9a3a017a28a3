#pragma once

#include <QString>

class KChannelCloudSvrProxy;

// The host channel of the test process, which plays computer A: a real channel to the socket
// where every test starts A's service. The module's soft-bus client binds to the channel it
// finds when first used, so the test main installs this one before any test runs; it
// reconnects by itself whenever a test starts A's service again.
QString processServiceSocket();
KChannelCloudSvrProxy& processServiceChannel();
