/*
 * Reads and writes the service's settings as one JSON object: load takes over what it can read
 * field by field, and save replaces the file as a whole or leaves the old one.
 */
#include "cloudservice/softbus/kservicesettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Names and times are small; a larger file is not ours.
constexpr qint64 maxSettingsBytes = 64 * 1024;
constexpr int maxDeviceNameLength = 128;

} // namespace

KServiceSettings::KServiceSettings(const QString& filePath)
    : m_filePath(filePath)
{ }

void KServiceSettings::load()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSettingsBytes)
        return;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    const QString name = object.value(QStringLiteral("deviceName")).toString();
    // A name that is too long is passed over, while the other fields are still read.
    if (name.size() <= maxDeviceNameLength)
        m_deviceName = name;
    m_discovery = object.value(QStringLiteral("discovery")).toBool(false);
    // Times are kept as decimal text: a JSON double would lose nothing here, but text keeps
    // the file exact whatever reads it.
    m_registerTime = object.value(QStringLiteral("registerTime")).toString().toULongLong();
    // Text that is no number gives 0, for both times, and the service's constructor takes 0 as not
    // yet set.
    m_lastModifiedTime = object.value(QStringLiteral("lastModifiedTime")).toString().toULongLong();
}

bool KServiceSettings::save(QString* error) const
{
    QJsonObject object;
    object.insert(QStringLiteral("deviceName"), m_deviceName);
    object.insert(QStringLiteral("discovery"), m_discovery);
    object.insert(QStringLiteral("registerTime"), QString::number(m_registerTime));
    object.insert(QStringLiteral("lastModifiedTime"), QString::number(m_lastModifiedTime));
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The result needs no test here: QSaveFile remembers a failed write, and commit then returns
    // false.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
