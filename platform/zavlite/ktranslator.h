#pragma once

#include "zavlite/zavlite_export.h"

#include <map>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTranslator;

// Installs a plug-in's compiled translations (.qm) into the application. A name is looked up
// as <dir>/<language>/<name>.qm, the language being the host's user-interface language.
class ZAVLITE_EXPORT KTranslator
{
public:
    explicit KTranslator(const QString& language);
    ~KTranslator();
    KTranslator(const KTranslator&) = delete;
    KTranslator& operator=(const KTranslator&) = delete;

    QString language() const { return m_language; }

    // Returns true when every name was found and installed.
    bool installTranslation(const QString& dir, const QStringList& names);
    // Removes every translation that was installed from dir.
    void uninstallTranslation(const QString& dir);

    QStringList installedFiles() const;

private:
    QString m_language;
    std::map<QString, std::vector<std::unique_ptr<QTranslator>>> m_installed;
};
