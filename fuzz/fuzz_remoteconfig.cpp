// Hands arbitrary remote configuration documents to the configuration front, walks every node
// and value of the transfer feature's item as a reader would, and lets the transfer manager
// load its snapshot from it. Whatever the configuration service stores may not stop the program.
#include "core/kcrossaccounttransfermgr.h"
#include "fuzzhost.h"
#include "rizezed/rizezed.h"
#include "support/kplacingcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr qint64 kTransferItem = 20525;

struct Harness
{
    KCoreApplication* app = nullptr;
    std::unique_ptr<RIzezed> config;
    std::unique_ptr<KCrossAccountTransferMgr> manager;
};

// Never destroyed: tearing the application down among the exit handlers, after Qt's own
// globals are gone, would crash the run that just finished clean.
Harness& harness()
{
    static Harness* h = new Harness;
    return *h;
}

// Reads every value of the node and of its children, depth first; the document's nesting
// bounds the depth.
qint64 walk(const QSharedPointer<RIzezedData>& node)
{
    if (!node)
        return 0;
    qint64 seen = 0;
    const RIzezedData::ValueMap values = node->getData();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QSharedPointer<RIzezedValue>& value = it.value();
        if (!value)
            continue;
        if (value->isBoolType())
            seen += value->boolValue();
        else if (value->isIntType())
            seen += value->intValue() & 1;
        else if (value->isStringType())
            seen += value->stringValue().size();
    }
    const QList<QSharedPointer<RIzezedData>> children = node->getChild();
    for (const QSharedPointer<RIzezedData>& child : children)
        seen += walk(child);
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Harness& h = harness();
    h.app = &fuzzHostApplication();
    h.app->setCloudSvrProxy(new KPlacingCloudSvrProxy);
    h.config = std::make_unique<RIzezed>();
    // Not started yet: the manager waits, and each input is then loaded as a late start is.
    h.manager = std::make_unique<KCrossAccountTransferMgr>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = harness();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString error;
    {
        const QtJsonLeaksIgnored ignored;
        if (!h.config->loadFromJson(input, &error))
            return 0;
    }
    volatile qint64 seen = walk(h.config->getData(kTransferItem));
    (void)seen;
    QMetaObject::invokeMethod(h.manager.get(), "onTesCfgInited", Qt::DirectConnection);
    volatile int limit = h.manager->othersDeviceDisplayLimit();
    (void)limit;
    // The version text is read as JSON too.
    const QtJsonLeaksIgnored ignored;
    const QJsonObject versions = h.manager->deviceSupportVersion();
    (void)versions;
    return 0;
}
