#pragma once

#include <QString>
#include <QStringList>

// A small LAN of its own for a test: N network namespaces, each with lo and one veth up and an
// address 10.231.<subnet>.<index + 1>/24, joined by a bridge that lives in a namespace of its
// own, so that the machine's own network is never touched. Everything is removed by the
// destructor; leftovers of test processes that died are removed when the next one sets up.
// Needs root and the `ip` tool (see isAvailable).
class KNetworkNamespaces
{
public:
    // The veth's name inside every host namespace.
    static constexpr const char* InterfaceName = "cat0";

    explicit KNetworkNamespaces(int count, QString prefix = QStringLiteral("catnet"));
    ~KNetworkNamespaces();
    KNetworkNamespaces(const KNetworkNamespaces&) = delete;
    KNetworkNamespaces& operator=(const KNetworkNamespaces&) = delete;

    // Root and `ip` present; otherwise false with the reason.
    static bool isAvailable(QString* why);
    // Builds the namespaces and the bridge; on failure removes what it built and says why.
    bool setUp(QString* error);
    void tearDown();

    int count() const { return m_count; }
    QString name(int index) const;
    QString address(int index) const;
    QString bridgeNamespace() const;

    // Removes the namespaces named <prefix><pid>-... whose process is gone.
    static void removeLeftovers(const QString& prefix);

private:
    bool run(const QStringList& arguments, QString* error) const;
    bool buildBridge(QString* error);
    bool buildHost(int index, QString* error);
    QString baseName() const;

    int m_count;
    QString m_prefix;
    int m_instance;
    QStringList m_created;
};
