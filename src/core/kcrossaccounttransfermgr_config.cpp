// The remote feature configuration of the manager: waiting for it and taking its snapshot.

#include "core/kcrossaccounttransfermgr.h"

#include "core/writelog.h"
#include "rizezed/rizezed.h"

namespace {

constexpr qint64 kTesItemId = 20525;

// A missing key and a value of another type both give 0, the same as the TesConfig default, so
// callers cannot tell them from a configured 0; only the log line shows the difference.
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
    // Logs the narrowed number, not the configured one: 4294967297 appears as 1, and 2147483648 as
    // -2147483648.
    writeLog(QStringLiteral("%1: %2").arg(key).arg(result), function);
    return result;
}

} // namespace

// Takes the snapshot at once when the configuration is ready, else leaves it to onTesCfgInited.
// Without an RIzezed instance no watch is set, and m_config keeps its defaults.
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
    // The leading 1 is the prefix Qt's SLOT() macro puts before a slot signature. The slot is
    // named only by this text, so renaming onTesCfgInited or changing its parameters compiles
    // without an error here.
    tes->addInitFinishedWatch(this, QStringLiteral("1onTesCfgInited()"));
}

void KCrossAccountTransferMgr::onTesCfgInited()
{
    writeLog(QStringLiteral("tessel notify inited"),
        QStringLiteral("KCrossAccountTransferMgr::onTesCfgInited"));
    loadTesCrossAccountTransfer();
}

// Each early return leaves m_config as it was. Past them, keys are taken one by one, so a bad
// value does not stop the others from loading.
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
    // Only the first child is read; values in further children have no effect.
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
    // A missing or mistyped switch keeps the value m_config already holds, unlike the integers
    // below, which fall back to 0.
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

    // Pairs each configuration key with the field it fills. A new integer setting needs a
    // TesConfig member and a row here, or it stays 0.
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
    // Assigns every field even when its key fails, so loading again without sendEachOtherDays
    // would turn an earlier 7 into 0.
    for (const auto& [key, member] : intKeys)
        m_config.*member = getTesIntValue(values, QLatin1String(key));
}
