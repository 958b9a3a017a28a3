#pragma once

#include <QString>

class KChannelCloudSvrProxy;

// The host channel of the test process, which plays the receiving computer's host: a real
// channel to the socket where every campaign starts the receiver's service. The module's
// soft-bus front binds to the channel it finds when first used, so the main installs this one
// before any test runs; it reconnects by itself whenever a campaign starts a receiver again.
QString receiverSocket();
KChannelCloudSvrProxy& receiverChannel();
