#include "core/writelog.h"

#include "zavlite/kxloggerlite.h"

void writeLog(const QString& message, const QString& function, int level)
{
    static const std::wstring category = L"crossaccounttransfer";
    // The message goes in last, so that a "%1" inside it is never taken for a placeholder.
    const std::wstring text = QStringLiteral("%1: %2").arg(function).arg(message).toStdWString();
    switch (static_cast<LogLevel>(level)) {
    case LogLevel::Info:
        KxLoggerLite::writeInfo(category, text);
        break;
    case LogLevel::Error:
        KxLoggerLite::writeError(category, text);
        break;
    case LogLevel::Warning:
        KxLoggerLite::writeWarning(category, text);
        break;
    default:
        break;
    }
}
