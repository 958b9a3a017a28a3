#include "khostrunner.h"

#include "rizezed/rizezed.h"
#include "zavlite/kxloggerlite.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

namespace {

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
    KxLoggerLite::setSink(
        [this](KxLoggerLite::Level level, const std::wstring& category, const std::wstring& text) {
            // The module's own lines are shown as they are; other categories are named.
            const QString categoryText = QString::fromStdWString(category);
            QString line = QString::fromStdWString(text);
            if (categoryText != QLatin1String("crossaccounttransfer"))
                line = QLatin1Char('[') + categoryText + QLatin1String("] ") + line;
            if (level != KxLoggerLite::Level::Info)
                line = KxLoggerLite::levelName(level) + QLatin1String(": ") + line;
            m_logLines.append(line);
        });
}

KHostRunner::~KHostRunner()
{
    KxLoggerLite::setSink(nullptr);
}

int KHostRunner::run()
{
    RIzezed tes;
    if (!loadConfiguration(tes) || !loadModule())
        return 1;

    if (m_options.startDelayMs <= 0)
        tes.setInitFinished();
    else
        QTimer::singleShot(m_options.startDelayMs, &tes, &RIzezed::setInitFinished);

    QObject* manager = m_create();
    if (!manager) {
        err() << "CreateManagerImpl returned null" << Qt::endl;
        return 1;
    }
    out() << "created " << manager->metaObject()->className() << Qt::endl;
    // Watches are served in the order they were added, so this one runs after the manager's.
    tes.addInitFinishedWatch(this, QStringLiteral("1onConfigurationStarted()"));
    QCoreApplication::exec();

    m_delete(manager);
    out() << "deleted the manager" << Qt::endl;
    printReport();
    return 0;
}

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
    const QJsonObject items
        = QJsonDocument::fromJson(json).object().value(QLatin1String("items")).toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        m_configSummary.append(QLatin1String("item ") + it.key() + QLatin1String(": ")
            + QString::fromUtf8(
                QJsonDocument::fromVariant(it.value().toVariant()).toJson(QJsonDocument::Compact)));
    }
    return true;
}

bool KHostRunner::loadModule()
{
    m_library.setFileName(m_options.modulePath);
    if (!m_library.load()) {
        err() << "cannot load " << m_options.modulePath << ": " << m_library.errorString()
              << Qt::endl;
        return false;
    }
    m_create = reinterpret_cast<QObject* (*)()>(m_library.resolve("CreateManagerImpl"));
    m_delete = reinterpret_cast<void (*)(QObject*)>(m_library.resolve("DeleteManagerImpl"));
    if (!m_create || !m_delete) {
        err() << m_options.modulePath << " does not export CreateManagerImpl and DeleteManagerImpl"
              << Qt::endl;
        return false;
    }
    out() << "loaded " << m_library.fileName() << Qt::endl;
    return true;
}

void KHostRunner::printReport() const
{
    out() << "remote configuration:" << Qt::endl;
    for (const QString& line : m_configSummary)
        out() << "  " << line << Qt::endl;
    out() << "log lines:" << Qt::endl;
    for (const QString& line : m_logLines)
        out() << line << Qt::endl;
}
