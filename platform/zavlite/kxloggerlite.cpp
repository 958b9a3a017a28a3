#include "zavlite/kxloggerlite.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

struct LoggerState
{
    std::mutex mutex;
    std::unique_ptr<QFile> file;
    KxLoggerLite::Sink sink;
};

LoggerState& state()
{
    static LoggerState s;
    return s;
}

void write(KxLoggerLite::Level level, const std::wstring& category, const std::wstring& text)
{
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
        + KxLoggerLite::levelName(level) + QLatin1String(" [") + QString::fromStdWString(category)
        + QLatin1String("] ") + QString::fromStdWString(text) + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();

    KxLoggerLite::Sink sink;
    {
        LoggerState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.file) {
            s.file->write(bytes);
            s.file->flush();
        } else {
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        }
        sink = s.sink;
    }
    // Outside the lock, so that a sink may itself write lines.
    if (sink)
        sink(level, category, text);
}

} // namespace

void KxLoggerLite::writeInfo(const std::wstring& category, const std::wstring& text)
{
    write(Level::Info, category, text);
}

void KxLoggerLite::writeError(const std::wstring& category, const std::wstring& text)
{
    write(Level::Error, category, text);
}

void KxLoggerLite::writeWarning(const std::wstring& category, const std::wstring& text)
{
    write(Level::Warning, category, text);
}

bool KxLoggerLite::setLogFile(const QString& path)
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.file.reset();
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    s.file = std::move(file);
    return true;
}

KxLoggerLite::Sink KxLoggerLite::setSink(Sink sink)
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}

QString KxLoggerLite::levelName(Level level)
{
    switch (level) {
    case Level::Info:
        return QStringLiteral("info");
    case Level::Error:
        return QStringLiteral("error");
    case Level::Warning:
        return QStringLiteral("warning");
    }
    return {};
}
