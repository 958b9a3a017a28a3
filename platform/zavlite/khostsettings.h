#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// The host's settings: one INI file per settings family and scope,
// <folder>/<scope>/<family>.ini with <scope> "user" or "system". The folder is the one the host
// application names (KCoreApplication::settingsDir) or, when it names none or there is no such
// application, the user's standard configuration folder. It is looked up when the object is
// made, so a host that moves it affects only objects made afterwards.
//
// Groups nest as in QSettings. Objects on one file share what they read and write within the
// process; the file is written at the latest when the object is destroyed.
class ZAVLITE_EXPORT KHostSettings
{
public:
    enum class Scope { User, System };

    virtual ~KHostSettings();
    KHostSettings(const KHostSettings&) = delete;
    KHostSettings& operator=(const KHostSettings&) = delete;

    Scope scope() const { return m_scope; }
    QString fileName() const;

    void beginGroup(const QString& group);
    void endGroup();
    // The groups entered, joined by '/'.
    QString group() const;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setValue(const QString& key, const QVariant& value);
    bool contains(const QString& key) const;
    void remove(const QString& key);
    // Writes pending changes to the file now.
    void sync();

    // The folder that objects made now use.
    static QString settingsDir();

protected:
    // Enters group when it is not empty.
    KHostSettings(Scope scope, const QString& family, const QString& group);

private:
    Scope m_scope;
    std::unique_ptr<QSettings> m_settings;
};
