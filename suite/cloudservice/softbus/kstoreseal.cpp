#include "cloudservice/softbus/kstoreseal.h"

#include <array>

namespace {

constexpr int sumDigits = 8;
// The member as seal() writes it, before and after its digits.
const QByteArray sumStart = QByteArrayLiteral("\"crc\":\"");
const QByteArray sumEnd = QByteArrayLiteral("\"}");

std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table {};
    for (quint32 i = 0; i < table.size(); ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

quint32 KStoreSeal::crc32(const char* data, qsizetype size)
{
    static const std::array<quint32, 256> table = makeTable();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ quint8(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string KStoreSeal::seal(const std::string& object)
{
    const QByteArray sum = QByteArray::number(crc32(object.data(), qsizetype(object.size())), 16)
                               .rightJustified(sumDigits, '0');
    std::string sealed = object.substr(0, object.size() - 1);
    if (object != "{}")
        sealed += ',';
    sealed += sumStart.toStdString() + sum.toStdString() + sumEnd.toStdString();
    return sealed;
}

KStoreSeal::State KStoreSeal::open(QByteArray& text)
{
    const int memberAt = text.size() - sumEnd.size() - sumDigits - sumStart.size();
    if (memberAt < 1 || !text.endsWith(sumEnd) || text.mid(memberAt, sumStart.size()) != sumStart)
        return text.contains(sumStart) ? State::Broken : State::Unsealed;
    bool ok = false;
    const quint32 sum = text.mid(memberAt + sumStart.size(), sumDigits).toUInt(&ok, 16);
    const char before = text.at(memberAt - 1);
    if (!ok || (before != ',' && before != '{'))
        return State::Broken;
    // The record as it was before its sum went in: the separator goes with the sum.
    QByteArray object = text.left(before == ',' ? memberAt - 1 : memberAt);
    object.append('}');
    if (crc32(object.constData(), object.size()) != sum)
        return State::Broken;
    text = object;
    return State::Good;
}
