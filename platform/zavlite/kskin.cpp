/*
 * Gives a plug-in a loader for the host's skin folder. The folder is read once, at construction,
 * so a later change reaches only skins made afterwards.
 */
#include "zavlite/kskin.h"

#include "zavlite/kcoreapplication.h"
#include "zavlite/kresourceloader.h"

KSkin::KSkin(QObject* parent)
    : QObject(parent)
{
    auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance());
    if (app && !app->skinResourceDir().isEmpty())
        m_loader = std::make_unique<KResourceLoader>(app->skinResourceDir());
}

KSkin::~KSkin() = default;
