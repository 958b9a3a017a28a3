#pragma once

#include "zavlite/kxloggerlite.h"

#include <QString>

// Every refusal and drop between services is told under one category. Texts from peers go
// through the logger, which escapes and caps them.
inline void logPeers(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.peers", text.toStdWString());
}
