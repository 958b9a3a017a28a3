#pragma once

#include <QLibrary>
#include <QObject>
#include <QStringList>

#include <functional>

class RIzezed;

// Loads the module, creates its manager, lets the event loop run until the manager has
// read the remote configuration, then prints what happened and deletes the manager.
class KHostRunner : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KHostRunner)
public:
    struct Options
    {
        QString modulePath;
        QString configPath;
        int startDelayMs = 0;
    };

    explicit KHostRunner(Options options, QObject* parent = nullptr);
    ~KHostRunner() override;

    // Returns the process exit code.
    int run();

private Q_SLOTS:
    void onConfigurationStarted();

private:
    bool loadConfiguration(RIzezed& tes);
    bool loadModule();
    void printReport() const;

    Options m_options;
    QLibrary m_library;
    QObject* (*m_create)() = nullptr;
    void (*m_delete)(QObject*) = nullptr;
    QStringList m_logLines;
    QStringList m_configSummary;
};
