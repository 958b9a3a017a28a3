/*
 * Limits how much the store writes to the host log: a pair of counters for the kind decides
 * whether a line is written or merely counted, and the kind also picks the function name the line
 * is logged under.
 */
#include "storage/kstoragelog.h"

void KStorageLog::write(Kind kind, const QString& message, LogLevel level)
{
    int& written = m_written.at(kind);
    if (written >= linesPerKind) {
        ++m_heldBack.at(kind);
        return;
    }
    ++written;
    QString text = message;
    // The counter is already raised here, so the 16th line carries the notice and the 17th call
    // adds to m_heldBack instead.
    if (written == linesPerKind)
        text += QStringLiteral(" (further lines of this kind are held back)");
    writeLog(text, tag(kind), static_cast<int>(level));
}

QString KStorageLog::tag(Kind kind)
{
    switch (kind) {
    case Open:
        return QStringLiteral("KStorageWorker::open");
    case CreateTable:
        return QStringLiteral("KStorageWorker::createTable");
    case Insert:
        return QStringLiteral("KStorageWorker::insert");
    case Select:
        return QStringLiteral("KStorageWorker::select");
    case SetAside:
        return QStringLiteral("KStorageWorker::setAside");
    case Held:
        return QStringLiteral("KStorageWorker::held");
    case Recovered:
        return QStringLiteral("KStorageWorker::recovered");
    case KindCount:
        break;
    }
    return QStringLiteral("KStorageWorker");
}
