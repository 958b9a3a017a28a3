/*
 * Puts its own sink into the logger for as long as the object lives and filters the lines gathered
 * there. The destructor puts the earlier sink back, so nested captures have to end in reverse
 * order.
 */
#include "support/logcapture.h"

LogCapture::LogCapture()
{
    m_previous = KxLoggerLite::setSink([this](KxLoggerLite::Level level,
                                           const std::wstring& category, const std::wstring& text) {
        m_lines.append({ level, QString::fromStdWString(category), QString::fromStdWString(text) });
    });
}

LogCapture::~LogCapture()
{
    KxLoggerLite::setSink(std::move(m_previous));
}

QStringList LogCapture::texts(const QString& category) const
{
    QStringList result;
    for (const Line& line : m_lines) {
        if (line.category == category)
            result.append(line.text);
    }
    return result;
}

QStringList LogCapture::textsOf(const QStringList& functionPrefixes) const
{
    QStringList result;
    const QStringList all = texts();
    for (const QString& text : all) {
        for (const QString& prefix : functionPrefixes) {
            if (text.startsWith(prefix)) {
                result.append(text);
                // One matching prefix is enough; going on would list a text twice when two
                // prefixes fit it.
                break;
            }
        }
    }
    return result;
}
