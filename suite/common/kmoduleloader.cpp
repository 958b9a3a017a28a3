/*
 * Loads a module library and makes and destroys its manager through two exported functions. load
 * has to succeed before create gives anything but null, and a manager goes back through destroy.
 * Both function pointers together are the loaded state that isLoaded reports.
 */
#include "common/kmoduleloader.h"

#include <QCoreApplication>
#include <QDir>

KModuleLoader::KModuleLoader() = default;

// QLibrary's destructor leaves the library loaded, as the class promises.
KModuleLoader::~KModuleLoader() = default;

QString KModuleLoader::defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("crossaccounttransfer.so"));
}

bool KModuleLoader::load(const QString& path)
{
    if (isLoaded()) {
        m_error = QStringLiteral("a module is loaded already: ") + m_library.fileName();
        return false;
    }
    m_library.setFileName(path);
    if (!m_library.load()) {
        m_error = QStringLiteral("cannot load ") + path + QStringLiteral(": ")
            + m_library.errorString();
        return false;
    }
    auto* create = reinterpret_cast<QObject* (*)()>(m_library.resolve("CreateManagerImpl"));
    auto* destroy = reinterpret_cast<void (*)(QObject*)>(m_library.resolve("DeleteManagerImpl"));
    // The members are still unset here, so a library that lacks one of the functions does not
    // count as loaded and create keeps returning null.
    if (!create || !destroy) {
        m_error = path + QStringLiteral(" does not export CreateManagerImpl and DeleteManagerImpl");
        return false;
    }
    m_create = create;
    m_delete = destroy;
    m_error.clear();
    return true;
}

QString KModuleLoader::fileName() const
{
    return m_library.fileName();
}

QObject* KModuleLoader::create()
{
    if (!isLoaded()) {
        m_error = QStringLiteral("no module is loaded");
        return nullptr;
    }
    QObject* manager = m_create();
    if (!manager)
        m_error = QStringLiteral("CreateManagerImpl returned null");
    return manager;
}

void KModuleLoader::destroy(QObject* manager)
{
    // The module that made the object also frees it, so both happen with the same allocator and
    // class definition.
    if (manager && m_delete)
        m_delete(manager);
}
