#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Makes transfer task ids: random numbers below 2^63 (and above 0), handed around as the decimal
// text of a 64-bit number. Another computer on the network sees the ids of requests addressed to
// it only, and must not be able to guess the next one a page draws, so no clock or counter
// enters them.
class KTaskIdGenerator
{
    Q_DISABLE_COPY(KTaskIdGenerator)
public:
    // Where the 64 random bits come from; the system's random source by default.
    using Source = std::function<quint64()>;

    KTaskIdGenerator();
    explicit KTaskIdGenerator(Source source);

    // A new id, as unsigned decimal text. May be called from any thread.
    QString nextId();

private:
    Source m_source;
};
