#pragma once

#include "core/kcrossaccounttransfermgr.h"
#include "rizezed/rizezed.h"
#include "support/processchannel.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class KxWebViewContainer;
class KSearchDeviceWidget;
class KReceiveMsgWidget;

// One computer with the real page bundle beside the test binary, a signed-in user, a manager
// and its own settings, and other computers of other accounts played through the soft-bus
// double. The pages are driven as a user drives them: through clicks in the page.
class PagesFixture : public ::testing::Test
{
public:
    struct Peer
    {
        QString deviceId;
        // The account the peer names; the service vouches for it unless vouched is false.
        QString userId;
        QString deviceName;
        // The account's display name as the cloud gives it; empty: none.
        QString accountName = QString();
        bool vouched = true;
    };

    // The limits the remote configuration gives the pages.
    struct Limits
    {
        int sendFileTimeoutSecond = 600;
        int receiveFileTimeoutSecond = 600;
        int findNoDeviceTimeoutSecond = 600;
        int othersDeviceDisplayLimit = 5;
        int displayDeviceNumber = 8;
    };

    static const Peer DefaultPeer;
    // text as a JavaScript string literal.
    static QString quoted(const QString& text);
    // Page loads include the engine's start under Xvfb (and a sanitizer).
    static constexpr int PageTimeoutMs = 60000;
    static constexpr int StepTimeoutMs = 20000;

protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    virtual Limits limits() const { return {}; }

    // The peer in the soft-bus device form, as discovery and the transfer messages carry it,
    // with the "ext" the service writes (vouched or not).
    static QJsonObject deviceOf(const Peer& peer);
    // Whether the host has discovery switched on for this user (the host writes it, not us).
    static void setHostDiscovery(bool on);
    void addHistory(const Peer& peer, int msgType, qint64 agoMs);

    // The host opens the search panel for a file; waits until its page has read the switch.
    KxWebViewContainer* openSharePage(const QString& fileName = QStringLiteral("report.docx"));
    KSearchDeviceWidget* sharePanel() const;
    // The soft-bus service answers the page's device search with that id.
    void answerSearch(quint64 searchId);
    // Discovery reports the peer as online (state 1) or offline (state 0) in that search.
    void discover(const Peer& peer, quint64 searchId, int state = 1);
    // The service answers the device's ping, the one step before a request leaves.
    void answerPing(const Peer& peer);

    // A transfer message from the peer arrives as the soft-bus service raises it.
    void deliverFromPeer(
        const Peer& peer, const QString& cmd, const QString& taskId, const QJsonObject& data = {});
    // The bubble's oldest unanswered share lookup for cid is answered: with the file, or as a
    // failure.
    void answerShareLookup(const QString& cid, bool found);
    // The bubble once it exists and its page has reported ready.
    KxWebViewContainer* bubblePage();
    KReceiveMsgWidget* bubble() const;

    // The transfer messages that left, as {cmd, taskId, data} objects, in order.
    QList<QJsonObject> outgoing() const;
    QStringList outgoingCommands() const;
    // The device id each of them went to.
    QStringList outgoingTargets() const;
    // The service answers every send not answered yet: delivered (0) or refused with that code.
    void answerSends(int ackCode = 0);

    // Page helpers; selectors are CSS selectors.
    static QVariant inPage(KxWebViewContainer* page, const QString& script);
    static bool click(KxWebViewContainer* page, const QString& selector);
    static QString textOf(KxWebViewContainer* page, const QString& selector);
    static QStringList textsOf(KxWebViewContainer* page, const QString& selector);
    static int countOf(KxWebViewContainer* page, const QString& selector);
    static QString attributeOf(
        KxWebViewContainer* page, const QString& selector, const QString& attribute);
    static void settle();

    KFakeSoftBus& m_bus = processSoftBus();
    QTemporaryDir m_home;
    QTemporaryDir m_settings;
    QString m_previousSettings;
    RIzezed m_tes;
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
    int m_answeredPings = 0;
    int m_answeredSends = 0;
    QStringList m_answeredLookups;
};
