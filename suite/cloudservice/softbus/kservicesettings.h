#pragma once

#include <QString>
#include <QtGlobal>

// What the service keeps between runs besides its identity and offline messages: the device
// name, the discovery switch and the device's register time. One JSON file in the data folder,
// rewritten whole or not at all (KAtomicFile) on every change.
class KServiceSettings
{
public:
    explicit KServiceSettings(const QString& filePath);

    // A missing file leaves the defaults (no name, discovery off, no times); so does one that
    // does not read, which is set aside ("<name>.damaged-<time>") with a log line.
    void load();
    bool save(QString* error = nullptr) const;

    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& name) { m_deviceName = name; }
    bool discovery() const { return m_discovery; }
    void setDiscovery(bool enabled) { m_discovery = enabled; }
    quint64 registerTime() const { return m_registerTime; }
    void setRegisterTime(quint64 ms) { m_registerTime = ms; }
    quint64 lastModifiedTime() const { return m_lastModifiedTime; }
    void setLastModifiedTime(quint64 ms) { m_lastModifiedTime = ms; }

private:
    void setAside();

    QString m_filePath;
    QString m_deviceName;
    bool m_discovery = false;
    quint64 m_registerTime = 0;
    quint64 m_lastModifiedTime = 0;
};
