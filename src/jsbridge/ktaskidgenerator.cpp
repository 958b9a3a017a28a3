#include "jsbridge/ktaskidgenerator.h"

#include <QRandomGenerator>

namespace {

constexpr quint64 kLow63Bits = (quint64(1) << 63) - 1;
// A source that keeps answering 0 is broken; the id is then 1 rather than a wait without end.
constexpr int kDraws = 8;

} // namespace

KTaskIdGenerator::KTaskIdGenerator()
    : KTaskIdGenerator([] { return QRandomGenerator::system()->generate64(); })
{ }

KTaskIdGenerator::KTaskIdGenerator(Source source)
    : m_source(std::move(source))
{ }

QString KTaskIdGenerator::nextId()
{
    // QRandomGenerator::system() is thread-safe; an id of 0 reads as "no task" on the pages.
    quint64 id = 0;
    for (int draw = 0; draw < kDraws && id == 0; ++draw)
        id = m_source() & kLow63Bits;
    return QString::number(id == 0 ? 1 : id);
}
