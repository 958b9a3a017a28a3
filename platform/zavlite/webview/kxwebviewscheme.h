#pragma once

#include <QString>

class KxWebViewSchemeHandler;

// One custom URL scheme handed to KxWebViewContainer::addCustomScheme.
struct KxWebViewScheme
{
    // The scheme, without "://"; lower case, as the engine compares schemes that way.
    QString name;
    // When not empty, only URLs whose host is this domain are served; others are not found.
    QString domain;
    // Not owned; it must outlive every container it is added to.
    KxWebViewSchemeHandler* handler = nullptr;
};
