// Hands arbitrary remote configuration documents to the configuration front, walks every node
// and value of the transfer feature's item as a reader would, and lets the transfer manager
// load its snapshot from it. Whatever the configuration service stores may not stop the program.
#include "core/kcrossaccounttransfermgr.h"
#include "rizezed/rizezed.h"
#include "support/kplacingcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QString>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr qint64 kTransferItem = 20525;

struct Harness
{
    int argc = 1;
    char name[24] = "fuzz_remoteconfig";
    char* argv[2] = { name, nullptr };
    std::unique_ptr<KCoreApplication> app;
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

// Qt 5.15's JSON parser loses the value of a key that an object repeats ({"a":{},"a":1} leaks
// the first object), even in a text that fails to parse later. That is the library's, not a
// reader's of ours, and would end every run at the first repeated key: what is allocated while
// Qt reads JSON is left out of the leak check.
class QtJsonLeaksIgnored
{
public:
    QtJsonLeaksIgnored() { __lsan_disable(); }
    ~QtJsonLeaksIgnored() { __lsan_enable(); }
    QtJsonLeaksIgnored(const QtJsonLeaksIgnored&) = delete;
    QtJsonLeaksIgnored& operator=(const QtJsonLeaksIgnored&) = delete;
};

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The manager logs every value it loads; the lines are written but not kept.
    KxLoggerLite::setLogFile(QStringLiteral("/dev/null"));
    Harness& h = harness();
    h.app = std::make_unique<KCoreApplication>(h.argc, h.argv);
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
