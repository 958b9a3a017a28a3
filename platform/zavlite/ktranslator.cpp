/*
 * Loads .qm files into QTranslator objects and keeps them installed until their directory is
 * uninstalled or this object goes away. Translators are grouped under the cleaned directory path,
 * the key that installing and uninstalling share.
 */
#include "zavlite/ktranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

KTranslator::KTranslator(const QString& language)
    : m_language(language)
{ }

KTranslator::~KTranslator()
{
    // Each pass erases the first entry. The stored keys are already cleaned, so the lookup inside
    // finds them and the loop ends.
    while (!m_installed.empty())
        uninstallTranslation(m_installed.begin()->first);
}

bool KTranslator::installTranslation(const QString& dir, const QStringList& names)
{
    const QString key = QDir::cleanPath(dir);
    const QDir languageDir(QDir(key).filePath(m_language));
    bool all = true;
    for (const QString& name : names) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(languageDir.filePath(name + QLatin1String(".qm")))
            || !QCoreApplication::installTranslator(translator.get())) {
            // One failing name does not undo the others: those that loaded stay installed although
            // the result is false.
            all = false;
            continue;
        }
        m_installed[key].push_back(std::move(translator));
    }
    return all;
}

void KTranslator::uninstallTranslation(const QString& dir)
{
    auto it = m_installed.find(QDir::cleanPath(dir));
    if (it == m_installed.end())
        return;
    for (const auto& translator : it->second)
        QCoreApplication::removeTranslator(translator.get());
    m_installed.erase(it);
}

QStringList KTranslator::installedFiles() const
{
    QStringList files;
    for (const auto& [dir, translators] : m_installed) {
        Q_UNUSED(dir)
        for (const auto& translator : translators)
            files.append(translator->filePath());
    }
    return files;
}
