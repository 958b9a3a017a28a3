#pragma once

#include "support/qtprinters.h"
#include "zavlite/kxloggerlite.h"

#include <QList>
#include <QString>
#include <QStringList>

// Collects every host log line written while it lives.
class LogCapture
{
public:
    struct Line
    {
        KxLoggerLite::Level level;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Line> lines() const { return m_lines; }
    // Texts of the lines of one category, in the order written.
    QStringList texts(const QString& category = QStringLiteral("crossaccounttransfer")) const;
    // The plug-in's lines written by the named functions (each text starting with one of the
    // prefixes), in the order written.
    QStringList textsOf(const QStringList& functionPrefixes) const;
    void clear() { m_lines.clear(); }

private:
    QList<Line> m_lines;
    KxLoggerLite::Sink m_previous;
};
