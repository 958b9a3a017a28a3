#pragma once

#include <QtGlobal>

// The short form runs in CI; KFAULTS_LONG=1 picks the long one (scripts/faults.sh).
inline bool longCampaigns()
{
    return qEnvironmentVariableIntValue("KFAULTS_LONG") == 1;
}

inline int campaignSize(int shortForm, int longForm)
{
    return longCampaigns() ? longForm : shortForm;
}

// Every campaign's random choices come from this seed, printed with its figures; KFAULTS_SEED
// replays a run.
inline quint32 campaignSeed()
{
    bool ok = false;
    const uint seed = qEnvironmentVariableIntValue("KFAULTS_SEED", &ok);
    return ok ? seed : 20270102u;
}
