#pragma once

#include "core/writelog.h"

#include <QString>

#include <array>

// The history store's failure lines. Each kind is written at most linesPerKind times per worker,
// so that a file which stays broken, or a disk which stays full, cannot fill the host log: the
// last line of a kind says that later ones are held back, and those are counted.
class KStorageLog
{
public:
    enum Kind { Open, CreateTable, Insert, Select, SetAside, Held, Recovered, KindCount };
    static constexpr int linesPerKind = 16;

    // Writes "<KStorageWorker::kind>: message" unless the kind has used up its lines.
    void write(Kind kind, const QString& message, LogLevel level = LogLevel::Error);
    int written(Kind kind) const { return m_written.at(kind); }
    int heldBack(Kind kind) const { return m_heldBack.at(kind); }
    // The function part of a kind's lines.
    static QString tag(Kind kind);

private:
    std::array<int, KindCount> m_written {};
    std::array<int, KindCount> m_heldBack {};
};
