#pragma once

// What the fuzz targets that run inside a host application share.

#include "qtjsonleaksignored.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

// The host application a target runs in: made at the first call and never destroyed, since
// tearing it down among the exit handlers, after Qt's own globals are gone, would crash the run
// that just finished clean. Offscreen, and with log lines written to nowhere: the code under test
// logs much of what it reads.
inline KCoreApplication& fuzzHostApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    static KCoreApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        KxLoggerLite::setLogFile(QStringLiteral("/dev/null"));
        return new KCoreApplication(argc, argv);
    }();
    return *app;
}
