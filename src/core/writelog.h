#pragma once

#include <QString>

enum class LogLevel : int { Info = 0, Error = 1, Warning = 2 };

// Writes "<function>: <message>" to the host log under the category "crossaccounttransfer".
// level is a LogLevel value; any other value writes nothing.
void writeLog(
    const QString& message, const QString& function, int level = static_cast<int>(LogLevel::Info));
