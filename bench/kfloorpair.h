#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The two relay processes of a floor (bench_floorrelay on OpenSSL, or bench_qtfloorrelay on
// Qt's sockets), one per computer, linked by mutual TLS on loopback with the services' kind of
// identity (an EC P-256 key and its self-signed certificate each). A client on each computer
// connects to socketA() and socketB().
class KFloorPair
{
public:
    explicit KFloorPair(const QString& program);
    ~KFloorPair();
    KFloorPair(const KFloorPair&) = delete;
    KFloorPair& operator=(const KFloorPair&) = delete;

    // Makes the identities and starts B, then A linked to it; false with error set.
    bool open(QString* error);
    QString socketA() const { return path(QStringLiteral("a.sock")); }
    QString socketB() const { return path(QStringLiteral("b.sock")); }
    std::vector<qint64> pids() const;

private:
    QString path(const QString& name) const;
    bool startRelay(QProcess& process, const QString& name, const QStringList& link,
        QByteArray* ready, QString* error);

    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_a;
    QProcess m_b;
};
