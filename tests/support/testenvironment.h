#pragma once

class KCoreApplication;

// What every test process sets up once its application exists: the host log in a file of its
// own and the process's cloud channel with the soft-bus service behind it.
void setUpTestProcess(KCoreApplication& app, const char* argv0);
