/*
 * Checks how KCrossAccountTransferMgr turns one JSON item into a switch, a version object and nine
 * integers, and which log lines it writes on the way. A test loads a document into an RIzezed,
 * marks that front as started and creates the manager, then compares getters and captured lines.
 * The order of the last two steps selects the path: a manager made after the start loads at once,
 * one made before it waits for the notice.
 */
#include "core/kcrossaccounttransfermgr.h"
#include "rizezed/rizezed.h"
#include "support/logcapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTest>

#include "support/casename.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kLoad = QStringLiteral("KCrossAccountTransferMgr::loadTesCrossAccountTransfer: ");
const QString kInt = QStringLiteral("getTesIntValue: ");

// The configuration's own lines, without those of the soft-bus start.
QStringList configLines(const LogCapture& log)
{
    return log.textsOf({ QStringLiteral("KCrossAccountTransferMgr::"), kInt });
}

// The integer values of the snapshot, in the order they are read.
QList<int> intValues(const KCrossAccountTransferMgr& m)
{
    // The tests compare the whole list by position: index 0 is othersDeviceDisplayLimit, index 1
    // sendFileTimeoutSecond and index 8 findNoDeviceTimeoutSecond.
    return { m.othersDeviceDisplayLimit(), m.sendFileTimeoutSecond(), m.receiveFileTimeoutSecond(),
        m.sendEachOtherDays(), m.sendEachOtherTimes(), m.cumulativeSendDays(),
        m.cumulativeSendTimes(), m.displayDeviceNumber(), m.findNoDeviceTimeoutSecond() };
}

// Puts the text into the array of item 20525, so the caller decides what the array holds: an
// object gives one child, an empty text gives an empty array, and null followed by an object gives
// two children.
QByteArray item(const char* values)
{
    return QByteArray(R"({"items": {"20525": [)") + values + "]}}";
}

// The nine integers differ from one another, so a getter that returned a neighbour's value would
// fail the test. deviceSupportVersion is a string that itself holds JSON text, hence the escaped
// quotes.
const char* const kFullValues = R"({
    "crossAccountTransferSwitch": true,
    "deviceSupportVersion": "{\"windows\":\"1.0\"}",
    "othersDeviceDisplayLimit": 5, "sendFileTimeoutSecond": 60, "receiveFileTimeoutSecond": 61,
    "sendEachOtherDays": 7, "sendEachOtherTimes": 3, "cumulativeSendDays": 30,
    "cumulativeSendTimes": 10, "displayDeviceNumber": 8, "findNoDeviceTimeoutSecond": 15 })";

class TesConfig : public ::testing::Test
{
protected:
    // A started configuration front holding the given document.
    void start(const QByteArray& json)
    {
        ASSERT_TRUE(m_tes.loadFromJson(json));
        // Comes before the manager is created, so that its constructor finds the front started and
        // loads during construction; no event loop has to run before the values are checked.
        m_tes.setInitFinished();
        m_manager = std::make_unique<KCrossAccountTransferMgr>();
    }

    // Members are destroyed in reverse order, so the manager goes first, while the front and the
    // log capture still exist.
    RIzezed m_tes;
    LogCapture m_log;
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
};

TEST_F(TesConfig, LoadsElevenValuesAndReportsEach)
{
    start(item(kFullValues));
    EXPECT_EQ(intValues(*m_manager), (QList<int> { 5, 60, 61, 7, 3, 30, 10, 8, 15 }));
    EXPECT_EQ(m_manager->deviceSupportVersion(),
        QJsonObject({ { QStringLiteral("windows"), QStringLiteral("1.0") } }));
    // The comparison covers order and number as well: one start line, then switch and version,
    // then the nine integers in the order of intValues, twelve lines in total.
    const QStringList expected {
        QStringLiteral("KCrossAccountTransferMgr::init: tessel has inited"),
        kLoad + QStringLiteral("crossAccountTransferSwitch: 1"),
        kLoad + QStringLiteral(R"(deviceSupportVersion: {"windows":"1.0"})"),
        kInt + QStringLiteral("othersDeviceDisplayLimit: 5"),
        kInt + QStringLiteral("sendFileTimeoutSecond: 60"),
        kInt + QStringLiteral("receiveFileTimeoutSecond: 61"),
        kInt + QStringLiteral("sendEachOtherDays: 7"),
        kInt + QStringLiteral("sendEachOtherTimes: 3"),
        kInt + QStringLiteral("cumulativeSendDays: 30"),
        kInt + QStringLiteral("cumulativeSendTimes: 10"),
        kInt + QStringLiteral("displayDeviceNumber: 8"),
        kInt + QStringLiteral("findNoDeviceTimeoutSecond: 15"),
    };
    EXPECT_EQ(configLines(m_log), expected);
}

struct ValueCase
{
    const char* name;
    const char* values;
    int othersDeviceDisplayLimit;
    // Lines that must appear somewhere in the log. Further lines are allowed, since keys absent
    // from the values report errors of their own.
    QStringList expectedLines;

    friend std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << c.name; }
};

class TesConfigValue : public TesConfig, public ::testing::WithParamInterface<ValueCase>
{ };

TEST_P(TesConfigValue, ReadsOneValue)
{
    start(item(GetParam().values));
    EXPECT_EQ(m_manager->othersDeviceDisplayLimit(), GetParam().othersDeviceDisplayLimit);
    const QStringList lines = configLines(m_log);
    for (const QString& line : GetParam().expectedLines)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " not in\n"
                                          << lines.join(QLatin1Char('\n')).toStdString();
}

// A large integer is cut to its low 32 bits: 4294967297 is 2^32 + 1 and gives 1, 2147483648 is
// 2^31 and gives -2147483648. That result is spelled -2147483647 - 1 because the literal
// 2147483648 does not fit an int. An integer key of the wrong type gives 0 and an error line, and
// an error does not end the load, as the mistyped switch followed by a 4 shows. The version text
// holds %1 and %2 because chained QString::arg calls would replace them.
INSTANTIATE_TEST_SUITE_P(Values, TesConfigValue,
    ::testing::Values(
        ValueCase { "beyond32BitsKeepsLowBits", R"({"othersDeviceDisplayLimit": 4294967297})", 1,
            { kInt + QStringLiteral("othersDeviceDisplayLimit: 1") } },
        ValueCase { "highBitGivesNegative", R"({"othersDeviceDisplayLimit": 2147483648})",
            -2147483647 - 1, { kInt + QStringLiteral("othersDeviceDisplayLimit: -2147483648") } },
        ValueCase { "negativeStaysNegative", R"({"othersDeviceDisplayLimit": -3})", -3,
            { kInt + QStringLiteral("othersDeviceDisplayLimit: -3") } },
        ValueCase { "stringWhereIntegerExpected", R"({"othersDeviceDisplayLimit": "5"})", 0,
            { kInt + QStringLiteral("othersDeviceDisplayLimit error") } },
        ValueCase { "fractionIsNoInteger", R"({"othersDeviceDisplayLimit": 2.5})", 0,
            { kInt + QStringLiteral("othersDeviceDisplayLimit error") } },
        ValueCase { "switchAsIntegerIsAnError",
            R"({"crossAccountTransferSwitch": 1, "othersDeviceDisplayLimit": 4})", 4,
            { kLoad + QStringLiteral("crossAccountTransferSwitch error") } },
        ValueCase { "switchFalseReportsZero", R"({"crossAccountTransferSwitch": false})", 0,
            { kLoad + QStringLiteral("crossAccountTransferSwitch: 0") } },
        ValueCase { "missingKeysAreErrors", R"({"sendFileTimeoutSecond": 1})", 0,
            { kLoad + QStringLiteral("crossAccountTransferSwitch error"),
                kLoad + QStringLiteral("deviceSupportVersion error"),
                kInt + QStringLiteral("othersDeviceDisplayLimit error"),
                kInt + QStringLiteral("sendFileTimeoutSecond: 1") } },
        ValueCase { "versionTextWithPlaceholderIsWrittenAsItIs",
            R"({"deviceSupportVersion": "%2 %1"})", 0,
            { kLoad + QStringLiteral("deviceSupportVersion: %2 %1") } }),
    CaseName());

struct StructureCase
{
    const char* name;
    QByteArray json;
    QString line;

    friend std::ostream& operator<<(std::ostream& os, const StructureCase& c)
    {
        return os << c.name;
    }
};

class TesConfigStructure : public TesConfig, public ::testing::WithParamInterface<StructureCase>
{ };

// A missing item, child or map stops the load after one line and leaves every value alone.
TEST_P(TesConfigStructure, StopsWithOneLine)
{
    start(GetParam().json);
    EXPECT_EQ(configLines(m_log),
        (QStringList { QStringLiteral("KCrossAccountTransferMgr::init: tessel has inited"),
            kLoad + GetParam().line }));
    EXPECT_EQ(intValues(*m_manager), (QList<int> { 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_TRUE(m_manager->deviceSupportVersion().isEmpty());
}

// An empty array and an array that starts with null end in the same line; in the latter the valid
// second child is not used instead. An empty object passes that check and is caught by the next
// one.
INSTANTIATE_TEST_SUITE_P(Structure, TesConfigStructure,
    ::testing::Values(
        StructureCase { "noItem", R"({"items": {"1": [{"othersDeviceDisplayLimit": 5}]}})",
            QStringLiteral("tesConfigurationData is nullpt") },
        StructureCase {
            "noChild", item(""), QStringLiteral("childsData or childsData.first() is empty") },
        StructureCase { "nullFirstChild", item(R"(null, {"othersDeviceDisplayLimit": 5})"),
            QStringLiteral("childsData or childsData.first() is empty") },
        StructureCase { "emptyValueMap", item("{}"), QStringLiteral("tesValueMap is empty") }),
    CaseName());

TEST(TesConfigStart, LateStartLoadsWhenTheFrontReportsIt)
{
    RIzezed tes;
    ASSERT_TRUE(tes.loadFromJson(item(kFullValues)));
    LogCapture log;
    KCrossAccountTransferMgr manager;
    EXPECT_EQ(configLines(log),
        QStringList { QStringLiteral("KCrossAccountTransferMgr::init: wait for tessel inited") });
    EXPECT_EQ(manager.othersDeviceDisplayLimit(), 0);

    tes.setInitFinished();
    // Waits up to five seconds, because the notice need not be handled inside setInitFinished. The
    // switch line precedes the integers, so once the 5 is visible the entries at index 1 and 2
    // exist.
    CAT_TRY_ASSERT(manager.othersDeviceDisplayLimit() == 5, 5000);
    EXPECT_EQ(configLines(log).at(1),
        QStringLiteral("KCrossAccountTransferMgr::onTesCfgInited: tessel notify inited"));
    EXPECT_EQ(configLines(log).at(2), kLoad + QStringLiteral("crossAccountTransferSwitch: 1"));
}

TEST(TesConfigStart, FrontThatNeverStartsLeavesInitialValues)
{
    RIzezed tes;
    ASSERT_TRUE(tes.loadFromJson(item(kFullValues)));
    KCrossAccountTransferMgr manager;
    // Handles events that are already posted, so a load queued by the constructor would show up in
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(intValues(manager), (QList<int> { 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_TRUE(manager.deviceSupportVersion().isEmpty());
}

// A second notice reloads with the same rules: a mistyped integer becomes 0, a mistyped switch
// or version text keeps what was loaded before.
TEST_F(TesConfig, ReloadKeepsSwitchAndVersionButZeroesIntegers)
{
    start(item(kFullValues));
    ASSERT_TRUE(m_tes.loadFromJson(item(R"({"deviceSupportVersion": 3,
        "crossAccountTransferSwitch": "yes", "othersDeviceDisplayLimit": "7",
        "sendFileTimeoutSecond": 9})")));
    m_log.clear();
    // Runs the notice handler by name. The manager lives in this thread, so the call is direct and
    // the reload is done when it returns; a name unknown to the meta-object would give false.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_manager.get(), "onTesCfgInited"));
    // The text "7" gives 0, the number 9 is taken, and the seven absent keys fall to 0 instead of
    // keeping 61, 7, 3 and so on.
    EXPECT_EQ(intValues(*m_manager), (QList<int> { 0, 9, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(m_manager->deviceSupportVersion(),
        QJsonObject({ { QStringLiteral("windows"), QStringLiteral("1.0") } }));
    EXPECT_TRUE(
        configLines(m_log).contains(kLoad + QStringLiteral("crossAccountTransferSwitch error")));
}

} // namespace
