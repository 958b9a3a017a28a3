#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class KNetworkNamespaces;

// Delay and loss on one computer's link, without netem: in the bridge's namespace the
// computer's port leaves the LAN's bridge for a bridge of its own with tap A, which a
// vde_switch hub serves; a wirefilter joins that hub to tap B, which is on the LAN's bridge.
// Every frame to and from the computer then crosses the wirefilter, which delays it by
// delayMs +/- jitterMs and loses lossPercent of them, in each direction. Removed by the
// destructor (the processes ended, the computer's port back on the LAN's bridge).
class KDelayLink
{
public:
    struct Shape
    {
        int delayMs = 200;
        int jitterMs = 100;
        int lossPercent = 5;
    };

    KDelayLink(const KNetworkNamespaces& lan, int computer, Shape shape);
    ~KDelayLink();
    KDelayLink(const KDelayLink&) = delete;
    KDelayLink& operator=(const KDelayLink&) = delete;

    static QStringList tools();
    bool setUp(QString* error);
    void tearDown();

    // Static neighbour entries for every computer of the LAN at every other, so that address
    // resolution does not suffer the loss (with many computers it would make up most of it).
    static bool pinNeighbours(const KNetworkNamespaces& lan, QString* error);

private:
    bool ip(const QStringList& arguments, QString* error) const;
    bool startProcesses(QString* error);
    void stopProcess(const QString& pidFile, bool group) const;
    QString name(const char* what) const;

    const KNetworkNamespaces& m_lan;
    int m_computer;
    Shape m_shape;
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_moved = false;
    QStringList m_links;
};
