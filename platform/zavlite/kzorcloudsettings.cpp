/*
 * Fixes the family name given to KHostSettings; scope and group pass through.
 */
#include "zavlite/kzorcloudsettings.h"

KZorCloudSettings::KZorCloudSettings(Scope scope, const QString& group)
    : KHostSettings(scope, QStringLiteral("zorcloud"), group)
{ }

KZorCloudSettings::~KZorCloudSettings() = default;
