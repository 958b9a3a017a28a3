#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into the signal stopRequested on the thread that made the object:
// the handlers only write a byte to a pipe, which the event loop watches.
class KStopSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KStopSignals)
public:
    explicit KStopSignals(QObject* parent = nullptr);
    ~KStopSignals() override;

    // False when the pipe or the handlers could not be set up.
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
