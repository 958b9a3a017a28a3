#include "core/kcrossaccounttransfermgr.h"

#include "core/modulepaths.h"
#include "core/writelog.h"
#include "rizezed/rizezed.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kresourceloader.h"
#include "zavlite/kskin.h"
#include "zavlite/ktranslator.h"

namespace {

KCrossAccountTransferMgr* g_instance = nullptr;

constexpr qint64 kTesItemId = 20525;
const QString kSharedResourceFile = QStringLiteral("meridian_shared_res.rcc");
const QString kIconResourceFile = QStringLiteral("icons.data");
const QString kTranslationName = QStringLiteral("vandrelxfer");

QString iconResourceDir()
{
    return muiDirPath() + QLatin1String("default");
}

KTranslator* hostTranslator()
{
    auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance());
    return app ? app->translator() : nullptr;
}

int getTesIntValue(const RIzezedData::ValueMap& map, const QString& key)
{
    static const QString function = QStringLiteral("getTesIntValue");
    const QSharedPointer<RIzezedValue> value = map.value(key);
    if (!value || !value->isIntType()) {
        writeLog(QStringLiteral("%1 error").arg(key), function);
        return 0;
    }
    // The configuration may hold wider numbers; the snapshot keeps their low 32 bits.
    const auto result = static_cast<qint32>(static_cast<quint32>(value->intValue()));
    writeLog(QStringLiteral("%1: %2").arg(key).arg(result), function);
    return result;
}

} // namespace

KCrossAccountTransferMgr::KCrossAccountTransferMgr(QObject* parent)
    : QObject(parent)
{
    g_instance = this;
    init();
}

KCrossAccountTransferMgr::~KCrossAccountTransferMgr()
{
    g_instance = nullptr;
    unloadResources();
    uninstallTranslation();
}

KCrossAccountTransferMgr* KCrossAccountTransferMgr::instance()
{
    return g_instance;
}

QJsonObject KCrossAccountTransferMgr::deviceSupportVersion() const
{
    return JsonHelper::convertStringToQJson(m_config.deviceSupportVersion);
}

bool KCrossAccountTransferMgr::insertMsg(const CrossAccountTransFile::TransferRecord& record)
{
    const QVariantMap params { { QStringLiteral("msg"), QVariant::fromValue(record) } };
    return m_store.startTask(KStorageWorker::InsertMsg, params, nullptr, QString()) > 0;
}

int KCrossAccountTransferMgr::selectMsgs(
    const QString& condition, QObject* receiver, const QString& method)
{
    const QVariantMap params { { QStringLiteral("condition"), condition } };
    return m_store.startTask(KStorageWorker::selectMsgs, params, receiver, method);
}

void KCrossAccountTransferMgr::init()
{
    loadResources();
    installTranslation();
    waitForTesConfig();
}

void KCrossAccountTransferMgr::loadResources()
{
    m_skin = new KSkin(this);
    if (KResourceLoader* loader = m_skin->resourceLoader()) {
        loader->load(kSharedResourceFile, QString());
        loader->load(kIconResourceFile, iconResourceDir());
    }
}

void KCrossAccountTransferMgr::unloadResources()
{
    if (!m_skin)
        return;
    if (KResourceLoader* loader = m_skin->resourceLoader()) {
        loader->unload(kSharedResourceFile, QString());
        loader->unload(kIconResourceFile, iconResourceDir());
    }
}

void KCrossAccountTransferMgr::installTranslation()
{
    if (KTranslator* translator = hostTranslator())
        translator->installTranslation(muiDirPath(), { kTranslationName });
}

void KCrossAccountTransferMgr::uninstallTranslation()
{
    if (KTranslator* translator = hostTranslator())
        translator->uninstallTranslation(muiDirPath());
}

void KCrossAccountTransferMgr::waitForTesConfig()
{
    static const QString function = QStringLiteral("KCrossAccountTransferMgr::init");
    RIzezed* tes = RIzezed::getInstance();
    if (!tes)
        return;
    if (tes->hasInitFinished()) {
        writeLog(QStringLiteral("tessel has inited"), function);
        loadTesCrossAccountTransfer();
        return;
    }
    writeLog(QStringLiteral("wait for tessel inited"), function);
    tes->addInitFinishedWatch(this, QStringLiteral("1onTesCfgInited()"));
}

void KCrossAccountTransferMgr::onTesCfgInited()
{
    writeLog(QStringLiteral("tessel notify inited"),
        QStringLiteral("KCrossAccountTransferMgr::onTesCfgInited"));
    loadTesCrossAccountTransfer();
}

void KCrossAccountTransferMgr::loadTesCrossAccountTransfer()
{
    static const QString function
        = QStringLiteral("KCrossAccountTransferMgr::loadTesCrossAccountTransfer");
    RIzezed* tes = RIzezed::getInstance();
    if (!tes) {
        writeLog(QStringLiteral("instance is nullpt"), function);
        return;
    }
    const QSharedPointer<RIzezedData> data = tes->getData(kTesItemId);
    if (!data) {
        writeLog(QStringLiteral("tesConfigurationData is nullpt"), function);
        return;
    }
    const QList<QSharedPointer<RIzezedData>> children = data->getChild();
    if (children.isEmpty() || !children.first()) {
        writeLog(QStringLiteral("childsData or childsData.first() is empty"), function);
        return;
    }
    const RIzezedData::ValueMap values = children.first()->getData();
    if (values.isEmpty()) {
        writeLog(QStringLiteral("tesValueMap is empty"), function);
        return;
    }

    const QString switchKey = QStringLiteral("crossAccountTransferSwitch");
    const QSharedPointer<RIzezedValue> switchValue = values.value(switchKey);
    if (!switchValue || !switchValue->isBoolType()) {
        writeLog(QStringLiteral("%1 error").arg(switchKey), function);
    } else {
        m_config.crossAccountTransferSwitch = switchValue->boolValue();
        writeLog(
            QStringLiteral("%1: %2").arg(switchKey).arg(int(m_config.crossAccountTransferSwitch)),
            function);
    }

    const QString versionKey = QStringLiteral("deviceSupportVersion");
    const QSharedPointer<RIzezedValue> versionValue = values.value(versionKey);
    if (!versionValue || !versionValue->isStringType()) {
        writeLog(QStringLiteral("%1 error").arg(versionKey), function);
    } else {
        m_config.deviceSupportVersion = versionValue->stringValue();
        writeLog(QStringLiteral("%1: %2").arg(versionKey, m_config.deviceSupportVersion), function);
    }

    static const std::pair<const char*, int TesConfig::*> intKeys[] = {
        { "othersDeviceDisplayLimit", &TesConfig::othersDeviceDisplayLimit },
        { "sendFileTimeoutSecond", &TesConfig::sendFileTimeoutSecond },
        { "receiveFileTimeoutSecond", &TesConfig::receiveFileTimeoutSecond },
        { "sendEachOtherDays", &TesConfig::sendEachOtherDays },
        { "sendEachOtherTimes", &TesConfig::sendEachOtherTimes },
        { "cumulativeSendDays", &TesConfig::cumulativeSendDays },
        { "cumulativeSendTimes", &TesConfig::cumulativeSendTimes },
        { "displayDeviceNumber", &TesConfig::displayDeviceNumber },
        { "findNoDeviceTimeoutSecond", &TesConfig::findNoDeviceTimeoutSecond },
    };
    for (const auto& [key, member] : intKeys)
        m_config.*member = getTesIntValue(values, QLatin1String(key));
}
