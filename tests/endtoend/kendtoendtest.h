#pragma once

#include "kendtoendworld.h"
#include "walkthrough/kwalkthrough.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The cases of every end-to-end file share one world: the cloud and the two computers start once
// for the whole run (they take long on two cores) and end after the last case. Each case starts
// with neither the panel nor the bubble open and leaves screenshots of both computers under
// <build>/artifacts/endtoend/<case>.
class KEndToEndTest : public ::testing::Test
{
public:
    // Names another computer or the cloud hands over, as hostile as a page can meet them: script
    // that would run and mark the page if any of it were read as markup.
    static const QString kSenderDevice;
    static const QString kReceiverDevice;
    static const QString kDocument;
    static const QString kHostileDocument;
    // The receiver's card expires before the sender gives up, so that each side's own timeout
    // shows before the sender's withdrawal reaches the receiver.
    static constexpr int kReceiveTimeoutSeconds = 30;
    static constexpr int kSendTimeoutSeconds = 45;
    static constexpr int kStepTimeoutMs = 90000;

    static void SetUpTestSuite();
    // Ends the world after the last case (called by the test environment).
    static void endWorld();

protected:
    void SetUp() override;
    void TearDown() override;
    // The world's remote configuration with another wait of the sender for an answer.
    static QByteArray remoteConfigWithSendTimeout(int seconds);
    // What the case needs the hosts to speak.
    virtual QString language() const { return QStringLiteral("en_US"); }

    // Each case starts with neither the panel nor the bubble open, as a user who closed them.
    void closeWindows();
    KEndToEndWorld::Computer& sender() { return s_world->sender(); }
    KEndToEndWorld::Computer& receiver() { return s_world->receiver(); }
    KEndToEndWorld& world() { return *s_world; }
    KWalkthrough& walk() { return *m_walk; }
    // The walkthrough over the hosts as they are now (after a host or service restart).
    void makeWalk();
    QString shotDir() const { return m_shots; }

    // Opens the panel for the file and sends it to the receiver, which sees the request.
    void requestReachesTheReceiver(const QString& fileName);
    void clickInBubble(const QString& action);
    // How many files the receiver's account holds from the sender, as its host lists them
    // after asking the cloud again; -1 when the host could not ask.
    int receivedCopies();

    // Presses the key until the page's focused element satisfies `isThere` (a script over `e`,
    // the focused element), at most `maxPresses` times.
    bool pressUntilFocused(KEndToEndWorld::Computer& computer, const QString& window,
        const QString& key, const QString& isThere, int maxPresses);
    bool pressKeys(KEndToEndWorld::Computer& computer, const QStringList& keys);
    QJsonValue inShare(const QString& script);
    QJsonValue inBubble(const QString& script);
    // Script whose value is the receiver's row of the panel (null while there is none).
    QString receiverRow() const;

    bool fail(const QString& why)
    {
        m_error = why;
        return false;
    }
    // A step's outcome for its assertion: what went wrong and where to look.
    std::string why() const;

    static std::unique_ptr<KEndToEndWorld> s_world;
    static std::unique_ptr<QTemporaryDir> s_files;
    static QString s_original;
    static QString s_why;
    static bool s_failed;

private:
    static bool writeDocuments();

    QString m_shots;
    QString m_error;
    std::unique_ptr<KWalkthrough> m_walk;
};

// Of a file of the account state of a host, by its name; empty when there is none.
QJsonObject fileNamed(const QJsonObject& state, const QString& name);
