// Hands arbitrary transfer message contents to the notice listener the way the soft bus
// delivers them: as the content of a message in a listen event, and the whole input as the
// event's message list. Every record that comes out is turned into its page form, and the input
// is also read as the file description a page passes. Nothing another computer sends may stop
// the program.
#include "fuzzhost.h"
#include "support/kfakecloudsvrproxy.h"
#include "support/kfakesoftbus.h"
#include "transfer/crossaccounttransfiledata.h"
#include "transfer/ksoftbusnotice.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using CrossAccountTransFile::Protocol::CrossAccountTransFileData;
using SoftBus::Protocol::DeviceInfo;

struct Harness
{
    KCoreApplication* app = nullptr;
    KFakeCloudSvrProxy* channel = nullptr;
    std::unique_ptr<KFakeSoftBus> bus;
    std::unique_ptr<KSoftBusNotice> notice;
};

// Never destroyed: tearing the application down among the exit handlers, after Qt's own
// globals are gone, would crash the run that just finished clean.
Harness& harness()
{
    static Harness* h = new Harness;
    return *h;
}

QJsonObject identity(const QString& deviceId)
{
    return { { QStringLiteral("app_id"), QStringLiteral("app") },
        { QStringLiteral("user_id"), QStringLiteral("user") },
        { QStringLiteral("device_id"), deviceId },
        { QStringLiteral("device_name"), QStringLiteral("PC") } };
}

// A message list of one transfer message whose content is the text.
QString messageList(const QString& content)
{
    const QJsonObject message { { QStringLiteral("from"), identity(QStringLiteral("D")) },
        { QStringLiteral("to"), identity(QStringLiteral("me")) },
        { QStringLiteral("body"),
            QJsonObject { { QStringLiteral("action"), KSoftBusNotice::Ability },
                { QStringLiteral("version"), KSoftBusNotice::AbilityVersion },
                { QStringLiteral("content"), content } } },
        { QStringLiteral("ip"), QStringLiteral("192.0.2.7") }, { QStringLiteral("port"), 7000 } };
    const QJsonObject list { { QStringLiteral("msgs"), QJsonArray { message } } };
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

void onTaskStatusChange(const CrossAccountTransFileData& data, const DeviceInfo& device)
{
    const QString page = CrossAccountTransFile::Protocol::toTaskStatusJson(data, device);
    const QString content = CrossAccountTransFile::Protocol::toJson(data);
    // Written back and read again, a record must still read.
    CrossAccountTransFileData again;
    if (!CrossAccountTransFile::Protocol::fromJson(content.toUtf8(), again)
        || again.cmd != data.cmd)
        __builtin_trap();
    (void)page;
}

// The soft-bus listen of the transfer ability: type 1, ability 6.
void deliver(const QString& body)
{
    harness().bus->emitListen(1, 6, body);
    QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Harness& h = harness();
    h.app = &fuzzHostApplication();
    h.channel = new KFakeCloudSvrProxy(h.app);
    h.app->setCloudSvrProxy(h.channel);
    h.bus = std::make_unique<KFakeSoftBus>(*h.channel);
    h.notice = std::make_unique<KSoftBusNotice>();
    QObject::connect(h.notice.get(), &KSoftBusNotice::sigTaskStatusChange, &onTaskStatusChange);
    h.notice->init();
    // The channel queues its replies: let them register the listens.
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    harness().channel->clearCalls();
    harness().bus->clear();

    deliver(messageList(QString::fromUtf8(input)));
    deliver(QString::fromUtf8(input));

    CrossAccountTransFile::Protocol::TransFileInfo info;
    CrossAccountTransFile::Protocol::fromJson(input, info);
    return 0;
}
