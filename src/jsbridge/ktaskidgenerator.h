#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

// Makes transfer task ids: 64-bit numbers, handed around as decimal text, laid out as
//   bits  0-29  seconds since 2017-11-05 00:00 local time (low 30 bits)
//   bits 30-37  a sequence within that second (low 8 bits)
//   bits 46-61  the generator's creation time in seconds since 1970 (low 16 bits)
// so that ids drawn on one page differ from each other and, most of the time, from those of
// pages opened in other seconds.
class KTaskIdGenerator
{
    Q_DISABLE_COPY(KTaskIdGenerator)
public:
    // The node part comes from the current time.
    KTaskIdGenerator();
    // The node part comes from createdSecsSinceEpoch.
    explicit KTaskIdGenerator(qint64 createdSecsSinceEpoch);

    // A new id, as unsigned decimal text. May be called from any thread.
    QString nextId();
    // The same at the given time, in seconds since 1970 UTC.
    QString nextId(qint64 nowSecsSinceEpoch);

private:
    QMutex m_mutex;
    quint32 m_lastSecond = 0;
    quint16 m_sequence = 0;
    quint64 m_node = 0;
};
