#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a signal on the event loop: the handler only writes a byte to a
// socket pair, which is all a signal handler may safely do.
class KStopSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KStopSignals)
public:
    explicit KStopSignals(QObject* parent = nullptr);
    ~KStopSignals() override;
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
