#pragma once

#include <QLibrary>
#include <QString>

class QObject;

// Loads the module file the way the suite does: by its path, with QLibrary, through its two
// C entry points `QObject* CreateManagerImpl()` and `void DeleteManagerImpl(QObject*)`. The
// library is never unloaded: what the module registered with Qt (meta types, resources)
// stays in use for as long as the process runs.
class KModuleLoader
{
    Q_DISABLE_COPY(KModuleLoader)
public:
    KModuleLoader();
    ~KModuleLoader();

    // crossaccounttransfer.so beside the program (QCoreApplication::applicationDirPath()).
    static QString defaultModulePath();

    // Loads the file and resolves both entry points; false (see errorString) when the file
    // does not load or lacks either. A loader loads one module once.
    bool load(const QString& path);
    bool isLoaded() const { return m_create && m_delete; }
    // The file QLibrary loaded (the path as given until then).
    QString fileName() const;

    // The module's manager, from CreateManagerImpl; null when nothing is loaded or the module
    // made none (see errorString).
    QObject* create();
    // Hands a manager from create() back to DeleteManagerImpl; null is ignored.
    void destroy(QObject* manager);

    // Why the last load() or create() failed, as one line naming the file.
    QString errorString() const { return m_error; }

private:
    QLibrary m_library;
    QObject* (*m_create)() = nullptr;
    void (*m_delete)(QObject*) = nullptr;
    QString m_error;
};
