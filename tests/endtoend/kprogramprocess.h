#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

#include <memory>

// One program of the suite run by a test, in a network namespace or not, tied to the test
// process so that it ends with it; what it prints is kept for the test and for its report.
class KProgramProcess
{
public:
    explicit KProgramProcess(QString name);
    ~KProgramProcess();
    KProgramProcess(const KProgramProcess&) = delete;
    KProgramProcess& operator=(const KProgramProcess&) = delete;

    // netns empty: in the test's own namespace.
    void start(const QString& netns, const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // Waits for a line of its standard output that matches; no match when it ends or the time is
    // up first.
    QRegularExpressionMatch waitForLine(const QString& pattern, int timeoutMs);
    bool isRunning() const;
    // SIGTERM, a wait, then SIGKILL.
    void stop();

    QString name() const { return m_name; }
    // Everything it printed so far, both streams.
    QString output() const;

private:
    void collect() const;

    QString m_name;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_stdout;
    mutable QByteArray m_stderr;
};
