// Compiled into every test executable (tests/support/CMakeLists.txt hands it on as an object),
// also those with a main of their own.
#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plug-ins (and Chromium, in the web tests) keep objects until process exit that
// LeakSanitizer reports; the sanitizer build is after memory errors, so leak detection is off.
// It must be off at build time too, when CTest lists the tests of each executable.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif
