// Discovery on the soft bus: the switch, and the searches whose results go to the sessions.
#include "cloudservice/softbus/ksoftbuslinks.h"
#include "cloudservice/softbus/ksoftbusservice.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "zavlite/kxloggerlite.h"

#include <QTimer>

using namespace SoftBus::Protocol;

namespace {

// The name the switch events go out under: the one the search panel listens to.
const QString discoveryServiceName = QStringLiteral("zor_softbus_service_discovery");
constexpr int maxServiceNameLength = 128;

std::string discoverId(quint64 id)
{
    DiscoverIdReply reply;
    reply.discoverId = id;
    return writeToText(reply);
}

} // namespace

void KSoftBusService::discoverStart(const Request& request)
{
    DiscoverServiceRequest search;
    if (!readFromText(request.body, search) || search.name.size() > maxServiceNameLength) {
        answer(request, BodyUnreadable, discoverId(0));
        return;
    }
    if (!m_local.isOnline()) {
        answer(request, DiscoveryOff, discoverId(0));
        return;
    }
    const quint64 id = m_searches.start(
        request.session, search.name.isEmpty() ? discoveryServiceName : search.name);
    answer(request, Ok, discoverId(id));
    reportKnownDevices(request.session, id);
}

void KSoftBusService::discoverContinue(const Request& request)
{
    DiscoverIdReply known;
    if (!readFromText(request.body, known) || known.discoverId == 0) {
        answer(request, BodyUnreadable, discoverId(0));
        return;
    }
    if (!m_local.isOnline()) {
        answer(request, DiscoveryOff, discoverId(0));
        return;
    }
    // The continue call names no service: the panel's name is the one searches run under.
    m_searches.resume(request.session, known.discoverId, discoveryServiceName);
    answer(request, Ok, discoverId(known.discoverId));
    reportKnownDevices(request.session, known.discoverId);
}

void KSoftBusService::discoverSwitch(const Request& request)
{
    setDiscoveryEnabled(request.operation.ability == 2);
    answer(request, Ok, discoverId(0));
}

void KSoftBusService::reportKnownDevices(quint64 session, quint64 searchId)
{
    // After the answer, so that the page knows the search id before its first result.
    QTimer::singleShot(0, this, [this, session, searchId] {
        for (const KDeviceSearches::Search& search : m_searches.searchesOf(session)) {
            if (search.id != searchId)
                continue;
            for (const KDeviceTable::Entry* entry : m_devices.onlineEntries()) {
                if (isListed(entry->info.identify_info.device_id))
                    raise(session, Operation { 7, 4 }, Ok,
                        writeToText(KDeviceSearches::result(search, entry->info, 1)));
            }
        }
    });
}

void KSoftBusService::setDiscoveryEnabled(bool enabled)
{
    const bool changed = enabled != m_local.isOnline();
    m_local.setOnline(enabled);
    saveSettings();
    // Peers hear our new state on their links before the bye reaches them: a peer told we are
    // gone checks with us, and must find us offline.
    if (changed)
        m_links.setLocalDevice(JsonFields::toJsonValue(m_local.info()));
    m_links.setDiscoveryEnabled(enabled);
    KxLoggerLite::writeInfo(
        L"service.softbus", enabled ? L"discovery switched on" : L"discovery switched off");
    if (!enabled) {
        QStringList lost;
        m_waitingVerification.clear();
        m_waitingOrder.clear();
        m_devices.setAllOffline(&lost);
        for (const QString& id : lost)
            hideDevice(id);
    }
    if (changed) {
        // The module's online-change listener asks isDeviceOnline again on this notice.
        noticeDevice(m_local.identify(), enabled ? 1 : 0, { QStringLiteral("status") });
    }
    raiseAll(Operation { 7, 4 },
        writeToText(KDeviceSearches::switched(discoveryServiceName, m_local.info(), enabled)));
}
