/*
 * Runs the module inside a small host process and reports what it did. The order is fixed:
 * configuration, then the cloud channel if a service is given, then the module, its manager and
 * the event loop. Without a service the loop ends once the configuration has been announced, and
 * the collected log lines are printed at the end; with one it runs until a signal or a time limit,
 * and log lines are printed as they come. Module lines and the watcher's lines reach the output
 * through the same logger sink.
 */
#include "khostrunner.h"

#include "common/kstopsignals.h"
#include "kservicewatcher.h"
#include "rizezed/rizezed.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <mutex>

namespace {

// Log lines come from the module's worker threads too.
std::mutex printMutex;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace

KHostRunner::KHostRunner(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // The sink captures this object, so the destructor has to take it off. The level is put on
    // after the category and therefore stands in front: a line that is not Info reads as level
    // name, colon, "[category]", text.
    KxLoggerLite::setSink(
        [this](KxLoggerLite::Level level, const std::wstring& category, const std::wstring& text) {
            // The module's own lines are shown as they are; other categories are named.
            const QString categoryText = QString::fromStdWString(category);
            QString line = QString::fromStdWString(text);
            if (categoryText != QLatin1String("crossaccounttransfer"))
                line = QLatin1Char('[') + categoryText + QLatin1String("] ") + line;
            if (level != KxLoggerLite::Level::Info)
                line = KxLoggerLite::levelName(level) + QLatin1String(": ") + line;
            if (serviceMode())
                printLine(QStringLiteral("log: ") + line);
            else
                m_logLines.append(line);
        });
}

KHostRunner::~KHostRunner()
{
    // The order matters: the sink goes first because it uses this object, then the watcher while
    // its channel still exists. The application's pointer is cleared before the channel is
    // destroyed with the other members, so it does not dangle.
    KxLoggerLite::setSink(nullptr);
    m_watcher.reset();
    if (auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance()))
        app->setCloudSvrProxy(nullptr);
}

int KHostRunner::run()
{
    // Lives on this stack frame, so the manager has to be destroyed before run() returns.
    RIzezed tes;
    if (!loadConfiguration(tes))
        return 1;
    // The module's soft-bus client binds to the channel it finds when it is first used.
    if (serviceMode() && !connectToService())
        return 1;
    if (!loadModule())
        return 1;

    // With no delay the configuration counts as ready before the manager exists; with a delay the
    // timer can fire only once the event loop runs, so the manager is created first and sees it
    // become ready later.
    if (m_options.startDelayMs <= 0)
        tes.setInitFinished();
    else
        QTimer::singleShot(m_options.startDelayMs, &tes, &RIzezed::setInitFinished);

    QObject* manager = m_module.create();
    if (!manager) {
        err() << m_module.errorString() << Qt::endl;
        return 1;
    }
    printLine(QStringLiteral("created ") + QLatin1String(manager->metaObject()->className()));
    if (serviceMode()) {
        keepRunning();
    } else {
        // Watches are served in the order they were added, so this one runs after the
        // manager's.
        tes.addInitFinishedWatch(this, QStringLiteral("1onConfigurationStarted()"));
    }
    QCoreApplication::exec();

    // The module that created the manager also deletes it, while the configuration and the channel
    // are still alive. The report comes afterwards so that lines logged during the deletion are in
    // it.
    m_module.destroy(manager);
    printLine(QStringLiteral("deleted the manager"));
    printReport();
    return 0;
}

// The stop signals are made first because waitFor() connects to them. The watcher is attached
// before the channel starts, so that it hears the first connection change.
bool KHostRunner::connectToService()
{
    m_stopSignals = std::make_unique<KStopSignals>();
    m_channel = std::make_unique<KChannelCloudSvrProxy>(m_options.servicePath);
    m_watcher = std::make_unique<KServiceWatcher>(m_channel.get());
    if (auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance()))
        app->setCloudSvrProxy(m_channel.get());
    m_channel->start();
    KChannelCloudSvrProxy* channel = m_channel.get();
    if (!waitFor([channel] { return channel->isConnected(); },
            &KChannelCloudSvrProxy::connectedChanged, m_options.connectTimeoutMs)) {
        err() << "no connection to the service at " << m_options.servicePath << " within "
              << m_options.connectTimeoutMs << " ms" << Qt::endl;
        return false;
    }
    return m_options.userId.isEmpty() || signIn();
}

bool KHostRunner::signIn()
{
    m_channel->signIn(m_options.userId, m_options.userName, QString());
    KChannelCloudSvrProxy* channel = m_channel.get();
    const QString userId = m_options.userId;
    // The id is compared as well as the login state, so another user already signed in at the
    // service does not count as success.
    const auto signedIn = [channel, userId] {
        KCloudUserInfo user;
        channel->getUserInfo(user);
        return channel->isLogined() && user.userId == userId;
    };
    // The module starts either way; without the sign-in it sees the service's user, if any.
    if (!waitFor(signedIn, &KCloudSvrProxy::loginStatusChanged, m_options.connectTimeoutMs))
        printLine(QStringLiteral("the service did not confirm the sign-in within %1 ms")
                      .arg(m_options.connectTimeoutMs));
    return true;
}

void KHostRunner::keepRunning()
{
    connect(m_stopSignals.get(), &KStopSignals::stopRequested, qApp, [this](int signalNumber) {
        printLine(QStringLiteral("stopping on signal %1").arg(signalNumber));
        QCoreApplication::quit();
    });
    // Zero or less sets no time limit, leaving the stop signal to end the run.
    if (m_options.runForMs > 0)
        QTimer::singleShot(m_options.runForMs, qApp, &QCoreApplication::quit);
    printLine(QStringLiteral("running"));
}

// The result is the condition itself, tested once more at the end, and not what ended the loop: a
// timeout or a stop signal gives false unless the condition holds by then.
template<typename Condition, typename Signal>
bool KHostRunner::waitFor(Condition condition, Signal signal, int timeoutMs)
{
    // Tested before waiting, since the signal may already have been emitted and would not come
    // again.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_channel.get(), signal, &loop, [&loop, &condition] {
        if (condition())
            loop.quit();
    });
    connect(m_stopSignals.get(), &KStopSignals::stopRequested, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    return condition();
}

void KHostRunner::printLine(const QString& line)
{
    // The stream is shared by all threads that log; without the lock their lines could mix.
    const std::lock_guard<std::mutex> lock(printMutex);
    out() << line << Qt::endl;
}

// Reached by name through the watch added in run(), with the leading "1" that Qt's SLOT() macro
// puts before a signature, so a rename has to change that string too.
void KHostRunner::onConfigurationStarted()
{
    // Let the manager's own notice, queued before this one, finish first.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

bool KHostRunner::loadConfiguration(RIzezed& tes)
{
    QFile file(m_options.configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        err() << "cannot read the remote configuration " << m_options.configPath << ": "
              << file.errorString() << Qt::endl;
        return false;
    }
    const QByteArray json = file.readAll();
    QString error;
    if (!tes.loadFromJson(json, &error)) {
        err() << "the remote configuration " << m_options.configPath << " does not read: " << error
              << Qt::endl;
        return false;
    }
    // The text is parsed a second time only for the report; with no "items" object the summary
    // stays empty.
    const QJsonObject items
        = QJsonDocument::fromJson(json).object().value(QLatin1String("items")).toObject();
    // An item "a" with the value {"b":1} becomes the line: item a: {"b":1}.
    for (auto it = items.begin(); it != items.end(); ++it) {
        m_configSummary.append(QLatin1String("item ") + it.key() + QLatin1String(": ")
            + QString::fromUtf8(
                QJsonDocument::fromVariant(it.value().toVariant()).toJson(QJsonDocument::Compact)));
    }
    return true;
}

bool KHostRunner::loadModule()
{
    if (!m_module.load(m_options.modulePath)) {
        err() << m_module.errorString() << Qt::endl;
        return false;
    }
    printLine(QStringLiteral("loaded ") + m_module.fileName());
    return true;
}

void KHostRunner::printReport()
{
    // Held for the whole report, so the lines below write to the stream directly: printLine()
    // would lock the same non-recursive mutex again and hang.
    const std::lock_guard<std::mutex> lock(printMutex);
    out() << "remote configuration:" << Qt::endl;
    for (const QString& line : qAsConst(m_configSummary))
        out() << "  " << line << Qt::endl;
    if (serviceMode()) {
        // They were printed as they came.
        return;
    }
    out() << "log lines:" << Qt::endl;
    for (const QString& line : qAsConst(m_logLines))
        out() << line << Qt::endl;
}
