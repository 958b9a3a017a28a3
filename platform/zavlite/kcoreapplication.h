#pragma once

#include "zavlite/zavlite_export.h"

#include <QApplication>
#include <QPointer>

#include <memory>

class KCloudSvrProxy;
class KTranslator;

// The host application object. Plug-ins reach the host's translator and cloud service
// through it; the host fills both in before it loads any plug-in.
class ZAVLITE_EXPORT KCoreApplication : public QApplication
{
    Q_OBJECT
public:
    KCoreApplication(int& argc, char** argv);
    ~KCoreApplication() override;

    // Null when the host runs without translations.
    KTranslator* translator() const { return m_translator.get(); }
    void setTranslator(std::unique_ptr<KTranslator> translator);

    // Null when the host has no cloud service. Not owned.
    virtual KCloudSvrProxy* cloudSvrProxy() const;
    // The cloud service of the running host application; null when there is no application,
    // it is no KCoreApplication, or it has no cloud service.
    static KCloudSvrProxy* currentCloudSvrProxy();
    void setCloudSvrProxy(KCloudSvrProxy* proxy);

    // Where skins look for resource files that are named without a folder.
    QString skinResourceDir() const { return m_skinResourceDir; }
    void setSkinResourceDir(const QString& dir) { m_skinResourceDir = dir; }

    // Where the host's settings files live; empty means the user's standard configuration
    // folder (see KHostSettings).
    QString settingsDir() const { return m_settingsDir; }
    void setSettingsDir(const QString& dir) { m_settingsDir = dir; }

private:
    std::unique_ptr<KTranslator> m_translator;
    QPointer<KCloudSvrProxy> m_cloudSvrProxy;
    QString m_skinResourceDir;
    QString m_settingsDir;
};
