/*
 * Connects the soft bus to the transfer code by turning bus callbacks into Qt signals. init()
 * announces the ability and registers two listeners with the communicator proxy. An incoming
 * message is parsed, given its task type and a description of the sending device, and emitted; one
 * with an error code or unreadable content is dropped. Both handlers answer Alive on every path,
 * whether or not they emitted anything.
 */
#include "transfer/ksoftbusnotice.h"

#include "core/writelog.h"
#include "softbus/business/guardedcallback.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "transfer/kvouchedidentity.h"

using SoftBus::Business::guardedListener;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;

// Used both for the ability announced and for the messages listened to, so the two stay the same
// text.
const QString KSoftBusNotice::Ability = QStringLiteral("CrossAccountTransFile");

KSoftBusNotice::KSoftBusNotice(QObject* parent)
    : QObject(parent)
{
    // Queued connections look argument types up by the name written in the signal. Without these
    // registrations Qt could not copy the arguments to another thread and would drop the call with
    // a warning.
    qRegisterMetaType<CrossAccountTransFile::Protocol::CrossAccountTransFileMsgNotice>(
        "CrossAccountTransFile::Protocol::CrossAccountTransFileMsgNotice");
    qRegisterMetaType<SoftBus::Protocol::NoticeStatus>("SoftBus::Protocol::NoticeStatus");
    qRegisterMetaType<CrossAccountTransFile::Protocol::CrossAccountTransFileData>(
        "CrossAccountTransFile::Protocol::CrossAccountTransFileData");
    qRegisterMetaType<SoftBus::Protocol::DeviceInfo>("SoftBus::Protocol::DeviceInfo");
}

KSoftBusNotice::~KSoftBusNotice() = default;

void KSoftBusNotice::init()
{
    static const QString function = QStringLiteral("KSoftBusNotice::init");
    writeLog(QStringLiteral("begin"), function);
    KCommunicatorProxy* proxy = KCommunicatorProxy::instance();

    SoftBus::Protocol::Ability ability;
    ability.action = Ability;
    ability.version = AbilityVersion;
    // The reply is only logged. The lambda captures nothing, so it does not depend on this object
    // still being there when the reply comes.
    proxy->appendDeviceAbility(ability,
        [](int code,
            const SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::LastModifiedTime>& reply) {
            // Within a lambda __func__ names the call operator, so the tag ends in "operator()".
            writeLog(QStringLiteral("errorCode:%1,code:%2,msg:%3")
                         .arg(code)
                         .arg(reply.code)
                         .arg(reply.msg),
                QStringLiteral("KSoftBusNotice::init::") + QLatin1String(__func__));
        });

    const CobLifeState listened = proxy->listenMsg(Ability.toStdString(),
        guardedListener<int, SoftBus::Protocol::KMsg>(
            this,
            [](KSoftBusNotice* self, int code, const SoftBus::Protocol::Msg& msg) {
                return self->onProcessOnlineMsg(static_cast<SoftBus::Error::Code>(code), msg);
            },
            CobLifeState::Dead));
    // A failed registration is logged and nothing more: init() still goes on to listen for device
    // changes.
    if (listened != CobLifeState::Alive)
        writeLog(
            QStringLiteral("listenMsg faile! ret:%1").arg(static_cast<int>(listened)), function);

    proxy->listenDeviceInfoChange(guardedListener<int, SoftBus::Protocol::NoticeStatus>(
        this,
        [](KSoftBusNotice* self, int code, const SoftBus::Protocol::NoticeStatus& status) {
            return self->onDeviceInfoChange(static_cast<SoftBus::Error::Code>(code), status);
        },
        CobLifeState::Dead));
}

CobLifeState KSoftBusNotice::onProcessOnlineMsg(
    SoftBus::Error::Code errorCode, const SoftBus::Protocol::Msg& msg)
{
    static const QString function = QStringLiteral("KSoftBusNotice::onProcessOnlineMsg");
    // The content carries share ids: it stays out of the log.
    writeLog(QStringLiteral("errorCode:%1").arg(static_cast<int>(errorCode)), function);
    if (errorCode != SoftBus::Error::Success)
        return CobLifeState::Alive;

    // An empty cmd is turned away like unreadable content. An unknown word is not: it gets task
    // type None (0) further down and is still emitted.
    CrossAccountTransFile::Protocol::CrossAccountTransFileData record;
    if (!CrossAccountTransFile::Protocol::fromJson(msg.body.content.toUtf8(), record)
        || record.cmd.isEmpty())
        return CobLifeState::Alive;
    // All five texts go into one arg() call, which fills the markers in a single pass, so a taskId
    // that itself contains "%4" is logged as it stands.
    writeLog(
        QStringLiteral("from:%1,cmd:%2,taskId:%3 ip:%4 port:%5")
            .arg(msg.from.device_id, record.cmd, record.taskId, msg.ip, QString::number(msg.port)),
        function);

    SoftBus::Protocol::DeviceInfo device;
    device.identify_info.app_id = msg.from.app_id;
    device.identify_info.user_id = msg.from.user_id;
    device.identify_info.device_id = msg.from.device_id;
    device.identify_info.device_name = msg.from.device_name;
    device.net_info.ip = msg.ip;
    device.net_info.ports = { msg.port };
    // The service says who the cloud vouches the sender is; a service of before that word
    // leaves it to what discovery showed of that device.
    device.ext = msg.from_ext.isEmpty()
        ? KVouchedIdentity::extOfSender(msg.from.device_id, msg.from.user_id)
        : msg.from_ext;

    // fromJson() leaves taskType alone, so it has to be set before the signal goes out;
    // "request_transFile", for example, gives 30.
    record.taskType = CrossAccountTransFile::Protocol::taskTypeFromCmd(record.cmd);
    Q_EMIT sigTaskStatusChange(record, device);
    return CobLifeState::Alive;
}

CobLifeState KSoftBusNotice::onDeviceInfoChange(
    SoftBus::Error::Code errorCode, const SoftBus::Protocol::NoticeStatus& devicesStatus)
{
    // A notice with an error code leaves only this log line, so receivers of the signal see just
    // the statuses that came with Success.
    writeLog(QStringLiteral("begin"), QStringLiteral("KSoftBusNotice::onDeviceInfoChange"));
    if (errorCode == SoftBus::Error::Success)
        Q_EMIT sigDeviceInfoChange(devicesStatus);
    return CobLifeState::Alive;
}
