/*
 * Creates both fakes on first use; the soft bus needs the channel, which is therefore built first
 * and destroyed last.
 */
#include "support/processchannel.h"

KFakeCloudSvrProxy& processChannel()
{
    static KFakeCloudSvrProxy channel;
    return channel;
}

KFakeSoftBus& processSoftBus()
{
    static KFakeSoftBus softBus(processChannel());
    return softBus;
}
