#pragma once

#include "zavlite/kcoreapplication.h"

#include <QByteArray>

#include <memory>

// The host application a benchmark runs the module in: off screen unless the environment names
// a platform, and with the program's name only, since Google Benchmark has taken the arguments.
class BenchApplication
{
public:
    explicit BenchApplication(const char* name)
        : m_name(name)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_argv[0] = m_name.data();
        m_app = std::make_unique<KCoreApplication>(m_argc, m_argv);
    }
    BenchApplication(const BenchApplication&) = delete;
    BenchApplication& operator=(const BenchApplication&) = delete;

    KCoreApplication& host() { return *m_app; }

private:
    QByteArray m_name;
    // The application keeps references to both for its whole life.
    int m_argc = 1;
    char* m_argv[2] = { nullptr, nullptr };
    std::unique_ptr<KCoreApplication> m_app;
};
