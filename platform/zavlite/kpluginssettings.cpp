/*
 * Fixes the settings family, so objects of this class work on the plugins.ini of their scope.
 */
#include "zavlite/kpluginssettings.h"

KPluginsSettings::KPluginsSettings(Scope scope, const QString& group)
    : KHostSettings(scope, QStringLiteral("plugins"), group)
{ }

KPluginsSettings::~KPluginsSettings() = default;
