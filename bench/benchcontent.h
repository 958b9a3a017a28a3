#pragma once

#include <QByteArray>

namespace BenchContent {

// N bytes of content, the sequence number first, so that an answer to an earlier iteration is
// never taken for this one's.
inline QByteArray content(int bytes, quint64 sequence)
{
    QByteArray text(bytes, 'm');
    const QByteArray number = QByteArray::number(sequence).rightJustified(12, '0');
    text.replace(0, number.size(), number);
    return text;
}

} // namespace BenchContent
