#include "zavlite/kcoreapplication.h"

#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/ktranslator.h"

KCoreApplication::KCoreApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{ }

KCoreApplication::~KCoreApplication() = default;

void KCoreApplication::setTranslator(std::unique_ptr<KTranslator> translator)
{
    m_translator = std::move(translator);
}

KCloudSvrProxy* KCoreApplication::cloudSvrProxy() const
{
    return m_cloudSvrProxy.data();
}

void KCoreApplication::setCloudSvrProxy(KCloudSvrProxy* proxy)
{
    m_cloudSvrProxy = proxy;
}
