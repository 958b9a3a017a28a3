#pragma once

#include "softbus/protocol/transferrecords.h"
#include "storage/transferrecord.h"

#include <QString>

// What the search panel makes of one discovery record, apart from the panel: which page event
// it raises, whether it asks the store for the device's history, and what it logs. Needs no
// web view, so that the decisions can be driven on their own.
class KSearchDeviceDiscovery
{
public:
    KSearchDeviceDiscovery() = delete;

    enum class Step {
        // Nothing reaches the page.
        None,
        // Raise eventName with payload.
        RaiseEvent,
        // Ask the store for the history matching historyCondition; the answer raises the
        // device's event (deviceInfoPayload).
        QueryHistory,
    };

    struct Outcome
    {
        Step step = Step::None;
        // Written before the step when not empty.
        QString logLine;
        QString eventName;
        QString payload;
        QString historyCondition;
    };

    static const QString DiscoverServiceStatusEvent;
    static const QString OthersDeviceOfflineEvent;
    static const QString OthersDeviceInfoEvent;
    // The function name the log lines are written under: the subscription's callback.
    static const QString LogFunction;

    // searchId is the search whose results the page wants.
    static Outcome handle(
        const SoftBus::Protocol::DiscoverServiceInfoResult& record, quint64 searchId);
    // The device object of the "othersDeviceInfo" event, history given oldest first.
    static QString deviceInfoPayload(const SoftBus::Protocol::DiscoverServiceInfoResult& record,
        const CrossAccountTransFile::TransferRecordList& history);

private:
    static Outcome handleFound(const SoftBus::Protocol::DiscoverServiceInfoResult& record);
    static QString foundLogLine(const SoftBus::Protocol::DiscoverServiceInfoResult& record);
    static QString historyCondition(const QString& deviceId);
};
