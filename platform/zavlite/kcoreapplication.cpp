/*
 * Holds what the host shares with its plug-ins. The translator is owned here, while the cloud
 * service is only watched through a QPointer and reads as null once it has been destroyed.
 */
#include "zavlite/kcoreapplication.h"

#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/ktranslator.h"

KCoreApplication::KCoreApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{ }

// Defined here because the unique_ptr needs the complete KTranslator type to delete it.
KCoreApplication::~KCoreApplication() = default;

void KCoreApplication::setTranslator(std::unique_ptr<KTranslator> translator)
{
    m_translator = std::move(translator);
}

KCloudSvrProxy* KCoreApplication::cloudSvrProxy() const
{
    return m_cloudSvrProxy.data();
}

KCloudSvrProxy* KCoreApplication::currentCloudSvrProxy()
{
    const auto* app = qobject_cast<const KCoreApplication*>(QCoreApplication::instance());
    return app ? app->cloudSvrProxy() : nullptr;
}

void KCoreApplication::setCloudSvrProxy(KCloudSvrProxy* proxy)
{
    m_cloudSvrProxy = proxy;
}
