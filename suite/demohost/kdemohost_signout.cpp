// The demo host's sign-out: asked first while the module has transfers waiting. They are
// withdrawn, and the requests addressed to this user answered, before the service signs the
// user out, so that the other computers are told at once.

#include "demohost/kdemohost.h"

#include "demohost/kdemomainwindow.h"
#include "demohost/ksignoutquestion.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QMetaObject>
#include <QTimer>

#include <memory>

QStringList KDemoHost::waitingTransfers() const
{
    QStringList names;
    if (m_manager) {
        QMetaObject::invokeMethod(
            m_manager, "waitingTransfers", Qt::DirectConnection, Q_RETURN_ARG(QStringList, names));
    }
    return names;
}

void KDemoHost::signOut(bool askFirst, std::function<void()> done)
{
    if (m_account.isEmpty() || m_signingOut) {
        if (done)
            done();
        return;
    }
    const QStringList waiting = waitingTransfers();
    if (!waiting.isEmpty() && askFirst && !KSignOutQuestion::ask(m_window.get(), waiting)) {
        log(QStringLiteral("sign-out not wanted: %1 transfers wait").arg(waiting.size()));
        if (done)
            done();
        return;
    }
    // Also with nothing of ours waiting: requests addressed to this user are answered first.
    if (!m_manager) {
        finishSignOut();
        if (done)
            done();
        return;
    }
    withdrawThenSignOut(std::move(done));
}

void KDemoHost::withdrawThenSignOut(std::function<void()> done)
{
    m_signingOut = true;
    // Whichever comes first, the service's answers or the end of the wait, signs out; the other
    // finds the context gone.
    auto* waiter = new QObject(this);
    auto fired = std::make_shared<bool>(false);
    const auto finish = [this, waiter, fired, done] {
        if (*fired)
            return;
        *fired = true;
        waiter->deleteLater();
        m_signingOut = false;
        finishSignOut();
        if (done)
            done();
    };
    connect(m_manager, SIGNAL(transfersWithdrawn()), waiter, SLOT(deleteLater()));
    connect(waiter, &QObject::destroyed, this, finish);
    QTimer::singleShot(withdrawWaitMs, waiter, [this] {
        log(QStringLiteral("the service did not take every withdrawal in time; signing out"));
    });
    QTimer::singleShot(withdrawWaitMs, waiter, &QObject::deleteLater);
    int withdrawn = 0;
    QMetaObject::invokeMethod(m_manager, "withdrawTransfers", Qt::DirectConnection,
        Q_RETURN_ARG(int, withdrawn), Q_ARG(QString, QStringLiteral("signedOut")));
    log(QStringLiteral("answered %1 waiting transfers before signing out").arg(withdrawn));
}

void KDemoHost::finishSignOut()
{
    if (m_account.isEmpty())
        return;
    // The user's panels and bubble go before the sign-in page shows.
    if (m_manager)
        QMetaObject::invokeMethod(m_manager, "endUserSession", Qt::DirectConnection);
    m_channel->signOut();
    endSession();
}
