#pragma once

#include "zavlite/khostsettings.h"

// The settings the host keeps for its plug-ins (file family "plugins"); each plug-in works in a
// group of its own.
class ZAVLITE_EXPORT KPluginsSettings : public KHostSettings
{
public:
    // Enters group when it is not empty.
    explicit KPluginsSettings(Scope scope = Scope::User, const QString& group = QString());
    ~KPluginsSettings() override;
};
