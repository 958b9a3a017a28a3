#pragma once

#include <QByteArray>

#include <string>

// A check sum inside each record the offline store writes: a record whose bytes were changed
// on disk but still read as JSON (a zero byte inside a name, a digit turned into another) is
// told from a good one. The sum is the record's last member, "crc", the CRC-32 of the record's
// text without it, so a sealed record is still plain JSON; a record without one (written before
// records were sealed) reads as it always did.
class KStoreSeal
{
public:
    enum class State { Unsealed, Good, Broken };

    // The compact JSON object text with its sum as the last member.
    static std::string seal(const std::string& object);
    // Checks a record and takes its sum off; text is left as it was unless the sum is good.
    static State open(QByteArray& text);

private:
    static quint32 crc32(const char* data, qsizetype size);
};
