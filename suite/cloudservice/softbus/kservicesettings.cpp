#include "cloudservice/softbus/kservicesettings.h"

#include "cloudservice/identity/katomicfile.h"
#include "zavlite/kxloggerlite.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Names and times are small; a larger file is not ours.
constexpr qint64 maxSettingsBytes = 64 * 1024;
constexpr int maxDeviceNameLength = 128;

void logSettings(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.settings", text.toStdWString());
}

} // namespace

KServiceSettings::KServiceSettings(const QString& filePath)
    : m_filePath(filePath)
{ }

void KServiceSettings::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    const QJsonDocument document = file.open(QIODevice::ReadOnly) && file.size() <= maxSettingsBytes
        ? QJsonDocument::fromJson(file.readAll())
        : QJsonDocument();
    file.close();
    if (!document.isObject()) {
        setAside();
        return;
    }
    const QJsonObject object = document.object();
    const QString name = object.value(QStringLiteral("deviceName")).toString();
    if (name.size() <= maxDeviceNameLength)
        m_deviceName = name;
    else
        logSettings(QStringLiteral("settings: the device name is longer than %1 characters, "
                                   "dropped: ")
                        .arg(maxDeviceNameLength)
            + m_filePath);
    m_discovery = object.value(QStringLiteral("discovery")).toBool(false);
    // Times are kept as decimal text: a JSON double would lose nothing here, but text keeps
    // the file exact whatever reads it.
    m_registerTime = object.value(QStringLiteral("registerTime")).toString().toULongLong();
    m_lastModifiedTime = object.value(QStringLiteral("lastModifiedTime")).toString().toULongLong();
}

// Saving the defaults over a file that does not read would lose the name the user gave; the file
// is kept under a name of its own instead.
void KServiceSettings::setAside()
{
    const QString aside = KAtomicFile::setAside(m_filePath);
    if (aside.isEmpty()) {
        logSettings(QStringLiteral("settings do not read and could not be set aside, starting "
                                   "from the defaults: ")
            + m_filePath);
        return;
    }
    logSettings(QStringLiteral("settings do not read, set aside as ") + QFileInfo(aside).fileName()
        + QStringLiteral("; starting from the defaults: ") + m_filePath);
}

bool KServiceSettings::save(QString* error) const
{
    QJsonObject object;
    object.insert(QStringLiteral("deviceName"), m_deviceName);
    object.insert(QStringLiteral("discovery"), m_discovery);
    object.insert(QStringLiteral("registerTime"), QString::number(m_registerTime));
    object.insert(QStringLiteral("lastModifiedTime"), QString::number(m_lastModifiedTime));
    return KAtomicFile::write(m_filePath, QJsonDocument(object).toJson(QJsonDocument::Indented),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner, error);
}
