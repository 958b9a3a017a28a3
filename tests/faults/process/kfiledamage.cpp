#include "kfiledamage.h"

#include <QFile>
#include <QRegularExpression>

QSet<quint64> KFileDamage::seqsIn(const QByteArray& text)
{
    static const QRegularExpression seq(QStringLiteral("fault-seq-([0-9]+)"));
    QSet<quint64> seqs;
    auto matches = seq.globalMatch(QString::fromLatin1(text));
    while (matches.hasNext())
        seqs.insert(matches.next().captured(1).toULongLong());
    return seqs;
}

KFileDamage::Result KFileDamage::damage(const QString& path, bool lines, std::mt19937& random)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() == 0)
        return result;
    const QByteArray before = file.readAll();
    result.length = int(std::uniform_int_distribution<int>(1, 8)(random));
    result.offset = std::uniform_int_distribution<qint64>(0, before.size() - 1)(random);
    result.length = int(std::min<qint64>(result.length, before.size() - result.offset));
    QByteArray bytes;
    for (int i = 0; i < result.length; ++i)
        bytes.append(std::uniform_int_distribution<int>(0, 1)(random) ? '\0' : char(0xFF));
    if (!file.seek(result.offset) || file.write(bytes) != bytes.size() || !file.flush())
        return result;
    result.done = true;
    if (!lines) {
        result.seqs = seqsIn(before);
        return result;
    }
    const qint64 end = result.offset + result.length;
    const int first = result.offset == 0 ? 0 : before.lastIndexOf('\n', int(result.offset) - 1) + 1;
    int last = before.indexOf('\n', int(end));
    if (last >= 0)
        last = before.indexOf('\n', last + 1);
    result.seqs = seqsIn(before.mid(first, last < 0 ? -1 : last - first));
    return result;
}
