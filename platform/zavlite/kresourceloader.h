#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>
#include <QStringList>

// Registers binary Qt resource files (.rcc) with the resource system and removes them again.
class ZAVLITE_EXPORT KResourceLoader
{
public:
    // dir is where files are looked for when a caller passes an empty directory.
    explicit KResourceLoader(const QString& defaultDir);

    bool load(const QString& fileName, const QString& dir);
    bool unload(const QString& fileName, const QString& dir);

    // Absolute paths of the files registered now, in the order they were loaded.
    QStringList loadedFiles() const { return m_loaded; }
    QString defaultDir() const { return m_defaultDir; }

private:
    QString resolve(const QString& fileName, const QString& dir) const;

    QString m_defaultDir;
    QStringList m_loaded;
};
