#pragma once

#include "zavlite/khostsettings.h"

// The settings of the host's cloud service and user centre (file family "zorcloud").
class ZAVLITE_EXPORT KZorCloudSettings : public KHostSettings
{
public:
    // Enters group when it is not empty.
    explicit KZorCloudSettings(Scope scope = Scope::User, const QString& group = QString());
    ~KZorCloudSettings() override;
};
