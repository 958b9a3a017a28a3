// The share page's list of computers: its order, and what tells two computers apart.
#include "pagesfixture.h"
#include "sharepagehelpers.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QJsonDocument>

#include <tuple>

namespace {

using namespace SharePageTesting;
using CrossAccountTransFile::TransferRecord;
using SharePage = PagesFixture;

QStringList repeated(const QString& text, int times)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list.append(text);
    return list;
}

// Five fakes named like the user's partner, with device ids that sort first, come before the
// real computer; its history puts it first, and what differs shows.
TEST_F(SharePage, FakesOfTheSameNameNeitherComeFirstNorHideTheRealComputer)
{
    const QString name = QStringLiteral("Bob's desktop");
    const Peer real { QStringLiteral("f3a9c2d17b"), QStringLiteral("bob"), name,
        QStringLiteral("Bob") };
    // Two hours old is enough to lead the list, since none of the fakes has any history.
    addHistory(real, TransferRecord::SentAndFinished, 2 * kHourMs);
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    // The fakes are reported first and their ids, 0000000001 to 0000000005, sort before
    // f3a9c2d17b, so neither order could put the real computer on top.
    for (int i = 1; i <= 5; ++i) {
        Peer fake { QStringLiteral("000000000%1").arg(i), QStringLiteral("bob"), name };
        // They claim the account "bob" all the same; the checks below make sure that claim never
        // reaches the page.
        fake.vouched = false;
        discover(fake, kSearchId);
    }
    discover(real, kSearchId);
    // The note goes with computers that are not listed as rows, so it appears only once the sixth
    // one is in.
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".list-note")) == 1, StepTimeoutMs);

    // Six computers were reported and five rows show, so the one left out has to be a fake.
    EXPECT_EQ(countOf(page, kRow), 5);
    EXPECT_EQ(attributeOf(page, kRow, QStringLiteral("data-device-id")), real.deviceId)
        << "the computer with history comes first";
    const QString first = kRow + QStringLiteral(":first-child");
    // The account id stands beside the display name here, among computers of the same name; the
    // single row tested in DeviceAccount reads just "Account Bob".
    EXPECT_EQ(textOf(page, first + QStringLiteral(" .device-account")),
        QStringLiteral("Account Bob (bob)"));
    // The first eight characters of the device id in two groups of four: f3a9c2d17b gives "f3a9
    // c2d1".
    EXPECT_EQ(textOf(page, first + QStringLiteral(" .device-fingerprint")),
        QStringLiteral("ID f3a9 c2d1"));
    EXPECT_EQ(countOf(page, first + QStringLiteral(" .badge.new")), 0);

    const QString fakes = kRow + QStringLiteral(":not(:first-child)");
    // Four and not five, because one of the fakes has no row.
    EXPECT_EQ(textsOf(page, fakes + QStringLiteral(" .device-account")),
        repeated(QStringLiteral("Not verified"), 4));
    EXPECT_EQ(countOf(page, fakes + QStringLiteral(" .device-account.unverified")), 4);
    EXPECT_EQ(
        textsOf(page, fakes + QStringLiteral(" .badge.new")), repeated(QStringLiteral("New"), 4));
    // The fakes' ids differ only in their tenth character, which the eight shown do not reach, so
    // all four look alike but unlike the real one.
    EXPECT_EQ(textsOf(page, fakes + QStringLiteral(" .device-fingerprint")),
        repeated(QStringLiteral("ID 0000 0000"), 4));
    EXPECT_FALSE(inPage(page, QStringLiteral("document.getElementById('devices').textContent"))
                     .toString()
                     .contains(QStringLiteral("Account bob")))
        << "a claimed account is never shown";
}

// The order of the list, whatever order discovery reports the computers in.
struct OrderCase
{
    const char* name;
    // {device id, device name, hours since the last transfer (0: none)}, in discovery order.
    std::vector<std::tuple<const char*, const char*, int>> devices;
    // Holds every device of the case, as the test compares the complete order.
    QStringList shown; // device ids, top to bottom
    friend std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }
};

class DeviceOrder : public PagesFixture, public ::testing::WithParamInterface<OrderCase>
{ };

TEST_P(DeviceOrder, RecentTransfersFirstThenByNameThenAsFirstSeen)
{
    std::vector<Peer> peers;
    for (const auto& [id, name, hours] : GetParam().devices) {
        peers.push_back({ QLatin1String(id), QStringLiteral("acct-") + QLatin1String(id),
            QString::fromUtf8(name) });
        // Zero hours means no record at all, not a transfer made just now, which would put the
        // device at the top.
        if (hours > 0)
            addHistory(peers.back(), TransferRecord::ReceivedFile, hours * kHourMs);
    }
    // All history is in place before the page opens, and the devices are reported only after the
    // search is answered.
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    for (const Peer& peer : peers)
        discover(peer, kSearchId);
    // The order is read once, so every row has to be there first.
    CAT_TRY_ASSERT(countOf(page, kRow) == int(peers.size()), StepTimeoutMs);
    // Joining the ids in document order makes one comparison cover the order, the number and the
    // identity of the rows.
    const QVariant ids = inPage(page,
        QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#devices .device'),"
                       " function (e) { return e.dataset.deviceId; }).join(',')"));
    EXPECT_EQ(ids.toString(), GetParam().shown.join(QLatin1Char(',')));
}

// In NewerHistoryFirst, 003 (2 hours) comes before 002 (30 hours), and 001 is last without history
// although "Amy" is first by name. In the last case all names are equal, and fff, 000, 888 stay as
// reported instead of being sorted by id.
INSTANTIATE_TEST_SUITE_P(Lists, DeviceOrder,
    ::testing::Values(OrderCase { "ByNameNotById", { { "00a", "Zed", 0 }, { "ffa", "Amy", 0 } },
                          { QStringLiteral("ffa"), QStringLiteral("00a") } },
        OrderCase { "NewerHistoryFirst",
            { { "001", "Amy", 0 }, { "002", "Bea", 30 }, { "003", "Cid", 2 } },
            { QStringLiteral("003"), QStringLiteral("002"), QStringLiteral("001") } },
        OrderCase { "SameNameInTheOrderFirstSeen",
            { { "fff", "Amy", 0 }, { "000", "Amy", 0 }, { "888", "Amy", 0 } },
            { QStringLiteral("fff"), QStringLiteral("000"), QStringLiteral("888") } }),
    CaseName());

// Whose computer it is, as the service vouches for it in "ext"; anything else is not verified.
struct AccountCase
{
    const char* name;
    const char* userId;
    const char* ext; // null: as the fixture writes it for a vouched peer named "Bob"
    const char* shown;
    bool unverified;
    friend std::ostream& operator<<(std::ostream& os, const AccountCase& c) { return os << c.name; }
};

class DeviceAccount : public PagesFixture, public ::testing::WithParamInterface<AccountCase>
{ };

TEST_P(DeviceAccount, RowShowsTheVouchedDisplayNameOrNotVerified)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    // The display name "Bob" differs from the account "bob" by its capital, which is how the
    // expected texts tell the two apart.
    const Peer peer { QStringLiteral("D"), QLatin1String(GetParam().userId),
        QStringLiteral("PC of D"), QStringLiteral("Bob") };
    QJsonObject device = deviceOf(peer);
    // Null keeps the fixture's own value, while an empty string replaces it; the case "Empty"
    // depends on that difference.
    if (GetParam().ext)
        device.insert(QStringLiteral("ext"), QString::fromUtf8(GetParam().ext));
    // Built by hand because discover() takes only a peer and leaves no room for another "ext". Its
    // "id" must be that of the answered search.
    const QJsonObject record { { QStringLiteral("name"),
                                   QStringLiteral("zor_softbus_service_discovery") },
        { QStringLiteral("ip"), QStringLiteral("192.0.2.7") }, { QStringLiteral("port"), 7000 },
        { QStringLiteral("device"), device }, { QStringLiteral("state"), 1 },
        { QStringLiteral("id"), qint64(kSearchId) }, { QStringLiteral("operation"), 0 } };
    m_bus.emitListen(7, 4, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    CAT_TRY_ASSERT(countOf(page, kRow) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, kRow + QStringLiteral(" .device-account")),
        QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(countOf(page, kRow + QStringLiteral(" .device-account.unverified")),
        GetParam().unverified ? 1 : 0);
}

// Only a JSON true together with the record's own account counts: the text "true" fails, and so
// does a voucher for alice on a record of bob. A name that is missing or no string, like the
// number 7, costs only the display name, and the row falls back to "Account bob".
INSTANTIATE_TEST_SUITE_P(Exts, DeviceAccount,
    ::testing::Values(AccountCase { "Vouched", "bob", nullptr, "Account Bob", false },
        AccountCase { "VouchedWithoutName", "bob", R"({"vouched":true,"account":"bob"})",
            "Account bob", false },
        AccountCase { "NotVouched", "bob", R"({"vouched":false})", "Not verified", true },
        AccountCase { "Empty", "bob", "", "Not verified", true },
        AccountCase { "NoJson", "bob", "{vouched:true", "Not verified", true },
        AccountCase { "Array", "bob", "[true]", "Not verified", true },
        AccountCase {
            "VouchedAsText", "bob", R"({"vouched":"true","account":"bob"})", "Not verified", true },
        AccountCase { "OtherAccountThanTheRecords", "bob",
            R"({"vouched":true,"account":"alice","accountName":"Alice"})", "Not verified", true },
        AccountCase { "NameOfTheWrongKind", "bob",
            R"({"vouched":true,"account":"bob","accountName":7})", "Account bob", false }),
    CaseName());

} // namespace
