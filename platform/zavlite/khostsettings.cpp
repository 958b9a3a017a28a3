/*
 * Wraps a QSettings object on an INI file whose path is fixed in the constructor from folder,
 * scope and family. The other calls pass straight through, so keys are relative to the groups
 * entered so far. Subclasses choose the family, since the constructor is protected.
 */
#include "zavlite/khostsettings.h"

#include "zavlite/kcoreapplication.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The scope only selects a subfolder; both kinds of settings lie below the same settings folder.
QString scopeFolder(KHostSettings::Scope scope)
{
    return scope == KHostSettings::Scope::System ? QStringLiteral("system")
                                                 : QStringLiteral("user");
}

} // namespace

// With the folder /cfg, user scope and family "plugins" the file is /cfg/user/plugins.ini.
// IniFormat is named explicitly because the native format would be the registry on Windows.
KHostSettings::KHostSettings(Scope scope, const QString& family, const QString& group)
    : m_scope(scope)
    , m_settings(std::make_unique<QSettings>(
          QDir(settingsDir())
              .filePath(scopeFolder(scope) + QLatin1Char('/') + family + QStringLiteral(".ini")),
          QSettings::IniFormat))
{
    // This group sits on the same stack as later ones, so an endGroup without its own beginGroup
    // would leave it.
    if (!group.isEmpty())
        m_settings->beginGroup(group);
}

KHostSettings::~KHostSettings() = default;

QString KHostSettings::fileName() const
{
    return m_settings->fileName();
}

void KHostSettings::beginGroup(const QString& group)
{
    m_settings->beginGroup(group);
}

void KHostSettings::endGroup()
{
    m_settings->endGroup();
}

QString KHostSettings::group() const
{
    return m_settings->group();
}

QVariant KHostSettings::value(const QString& key, const QVariant& defaultValue) const
{
    return m_settings->value(key, defaultValue);
}

void KHostSettings::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

bool KHostSettings::contains(const QString& key) const
{
    return m_settings->contains(key);
}

void KHostSettings::remove(const QString& key)
{
    // In QSettings an empty key removes everything in the current group.
    m_settings->remove(key);
}

void KHostSettings::sync()
{
    m_settings->sync();
}

QString KHostSettings::settingsDir()
{
    const auto* app = qobject_cast<const KCoreApplication*>(QCoreApplication::instance());
    // An empty folder counts as not set and falls through to the standard location.
    if (app && !app->settingsDir().isEmpty())
        return app->settingsDir();
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}
