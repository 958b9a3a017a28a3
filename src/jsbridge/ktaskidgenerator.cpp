/*
 * Builds task ids by packing the second, a per-second counter and the generator's creation time
 * into one number; the mutex guards the counter and the last second, which must change together.
 */
#include "jsbridge/ktaskidgenerator.h"

#include <QDate>
#include <QDateTime>
#include <QMutexLocker>
#include <QTime>

namespace {

constexpr int kSequenceShift = 30;
constexpr int kNodeShift = 46;
constexpr quint32 kSecondMask = (1u << 30) - 1;

qint64 idEpochSecs()
{
    // Local time, as ids made elsewhere count from the same wall-clock moment.
    static const qint64 epoch
        = QDateTime(QDate(2017, 11, 5), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    return epoch;
}

} // namespace

KTaskIdGenerator::KTaskIdGenerator()
    : KTaskIdGenerator(QDateTime::currentSecsSinceEpoch())
{ }

KTaskIdGenerator::KTaskIdGenerator(qint64 createdSecsSinceEpoch)
    : m_node(static_cast<quint64>(static_cast<quint16>(createdSecsSinceEpoch)) << kNodeShift)
{ }

QString KTaskIdGenerator::nextId()
{
    return nextId(QDateTime::currentSecsSinceEpoch());
}

QString KTaskIdGenerator::nextId(qint64 nowSecsSinceEpoch)
{
    const auto second = static_cast<quint32>(
        static_cast<quint64>(nowSecsSinceEpoch - idEpochSecs()) & kSecondMask);
    quint64 id = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (second == m_lastSecond) {
            ++m_sequence;
        } else {
            m_lastSecond = second;
            m_sequence = 0;
        }
        // With node 5 and second 10 the first id is 351843720888330 and the next, one sequence
        // step of 2^30 higher, is 351844794630154. Up to 256 ids within a second differ, as only
        // the low 8 bits of the sequence are used.
        id = (static_cast<quint64>(m_sequence & 0xffu) << kSequenceShift) | m_node | second;
    }
    return QString::number(id);
}
