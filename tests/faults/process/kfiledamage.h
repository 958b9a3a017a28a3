#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <random>

// Damage as a crash or a failing disk leaves it: a few bytes at a random place of a file
// overwritten with bytes no text format accepts (NUL and 0xFF), so that a number in the text is
// never turned into another number.
class KFileDamage
{
public:
    struct Result
    {
        bool done = false;
        qint64 offset = 0;
        int length = 0;
        // The campaign's message seqs in the stretch the damage can make unreadable: for a file
        // of lines the damaged lines and the one after (a line feed may be gone), for any other
        // file the whole file.
        QSet<quint64> seqs;
        // The seqs of messages whose removal was recorded in that stretch: handed before, they
        // come again once the record is gone.
        QSet<quint64> mayRepeat;
        // The client ids of messages whose "taken" record was in that stretch (the whole
        // snapshot for it): a copy the sender still held is taken again once that is gone.
        QSet<quint64> takenClients;
    };

    static Result damage(const QString& path, bool lines, std::mt19937& random);

private:
    static QSet<quint64> seqsIn(const QByteArray& text);
    static QSet<quint64> removedIn(
        const QByteArray& stretch, const QByteArray& whole, const QJsonArray& snapshotInbox);
    static QSet<quint64> takenIn(const QByteArray& stretch, bool lines);
};
