#pragma once

#include "pageeventlog.h"
#include "panels/kreceivemsgwidget.h"
#include "searchpanelfixture.h"
#include "storage/transferrecord.h"
#include "transfer/crossaccounttransfiledata.h"

#include <QString>

// The signed-in user "me" with a manager, on the receiving end of transfer messages from nearby
// devices. No page is installed, so each test says when a window's page reports ready; the
// page events of every window a test follows land in m_pageEvents.
class IncomingFixture : public SearchPanelFixture
{
protected:
    bool withPage() const override { return false; }

    // A nearby device as the notice listener reports it.
    static SoftBus::Protocol::DeviceInfo peer(
        const QString& deviceId, const QString& userId = QStringLiteral("peer-user"));
    // A message of that word with its code set, as the listener hands it on.
    static CrossAccountTransFile::Protocol::CrossAccountTransFileData message(
        const QString& cmd, const QString& taskId);
    // Hands the message to the manager's router by name, as the listener's signal does.
    void deliver(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);

    // Opens a search panel through the host's entry and follows its page under fileId; null
    // when its web view was not built in time.
    KSearchDeviceWidget* openPanel(const QString& fileId);
    // Waits for the window's web view and follows its page under label.
    bool follow(const QString& label, QWidget* window);
    // The bubble's page reports ready; true once the bubble handed over what waited and shows
    // its web view.
    static bool makeReady(KReceiveMsgWidget* bubble);
    static bool showsWebView(QWidget* window);

    // Every history row stored so far.
    CrossAccountTransFile::TransferRecordList history();

    PageEventLog m_pageEvents;
};
