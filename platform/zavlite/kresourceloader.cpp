/*
 * Registers resource files with Qt and remembers their resolved paths, so that unload can refuse
 * files this loader did not register. Both calls go through resolve and must arrive at the same
 * text for the same file.
 */
#include "zavlite/kresourceloader.h"

#include <QDir>
#include <QResource>

KResourceLoader::KResourceLoader(const QString& defaultDir)
    : m_defaultDir(defaultDir)
{ }

QString KResourceLoader::resolve(const QString& fileName, const QString& dir) const
{
    // With the directory /skins, "a/../b.rcc" becomes /skins/b.rcc. An absolute file name ignores
    // the directory.
    return QDir::cleanPath(QDir(dir.isEmpty() ? m_defaultDir : dir).absoluteFilePath(fileName));
}

bool KResourceLoader::load(const QString& fileName, const QString& dir)
{
    const QString path = resolve(fileName, dir);
    if (!QResource::registerResource(path))
        return false;
    // A file loaded twice is listed twice, and each unload takes away one entry.
    m_loaded.append(path);
    return true;
}

bool KResourceLoader::unload(const QString& fileName, const QString& dir)
{
    const QString path = resolve(fileName, dir);
    // Only what this loader registered is taken away again.
    if (!m_loaded.removeOne(path))
        return false;
    return QResource::unregisterResource(path);
}
