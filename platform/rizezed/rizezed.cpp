/*
 * Keeps a table of configuration nodes by 64-bit id and tells waiting objects when start-up has
 * ended. Items come in singly through setItem or as a complete set through loadFromJson, and
 * getData hands out shared pointers to them. A watch added before setInitFinished waits in
 * m_watches, while a later one goes straight to notify; both end in the same queued call by method
 * name.
 */
#include "rizezed/rizezed.h"

#include "zavlite/kxloggerlite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>

namespace {

RIzezed* g_instance = nullptr;

void logWatchError(const QString& text)
{
    KxLoggerLite::writeWarning(L"rizezed", text.toStdWString());
}

} // namespace

RIzezed* RIzezed::getInstance()
{
    return g_instance;
}

RIzezed::RIzezed(QObject* parent)
    : QObject(parent)
{
    g_instance = this;
}

RIzezed::~RIzezed()
{
    // With two objects alive the pointer belongs to the newer one, so destroying the older must
    // leave it alone.
    if (g_instance == this)
        g_instance = nullptr;
}

void RIzezed::addInitFinishedWatch(QObject* receiver, const QString& slot)
{
    if (!receiver)
        return;
    const Watch watch { receiver, slot };
    if (m_initFinished)
        notify(watch);
    else
        m_watches.append(watch);
}

QSharedPointer<RIzezedData> RIzezed::getData(qint64 itemId) const
{
    return m_items.value(itemId);
}

void RIzezed::setItem(qint64 itemId, QSharedPointer<RIzezedData> data)
{
    m_items.insert(itemId, std::move(data));
}

bool RIzezed::loadFromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error) {
            *error = parseError.error != QJsonParseError::NoError
                ? parseError.errorString()
                : QStringLiteral("the configuration is not a JSON object");
        }
        return false;
    }
    // Filled apart from m_items, so that a bad id late in the text leaves the current table whole.
    QHash<qint64, QSharedPointer<RIzezedData>> items;
    // A missing "items", or one that is no object, reads as empty: {} succeeds and clears the
    // table.
    const QJsonObject itemObject = document.object().value(QLatin1String("items")).toObject();
    for (auto it = itemObject.begin(); it != itemObject.end(); ++it) {
        bool ok = false;
        // The whole key must be a decimal number: "12" passes, "12a" does not. "7" and "07" are
        // the same id, and the one visited later stays.
        const qint64 id = it.key().toLongLong(&ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("item id is not a number: ") + it.key();
            return false;
        }
        items.insert(id, RIzezedData::fromJson(it.value()));
    }
    m_items = std::move(items);
    return true;
}

void RIzezed::setInitFinished()
{
    if (m_initFinished)
        return;
    // Set before the list is taken, so a watch added from now on is notified directly instead of
    // waiting in a list that is not read again.
    m_initFinished = true;
    const QList<Watch> watches = std::exchange(m_watches, {});
    for (const Watch& watch : watches)
        notify(watch);
}

void RIzezed::notify(const Watch& watch)
{
    // The QPointer turns null when the receiver is destroyed while it waits.
    if (!watch.receiver)
        return;
    // SLOT() and SIGNAL() put a code digit before the signature.
    const QByteArray text = watch.slot.toLatin1();
    if (text.size() < 2 || (text.at(0) != '1' && text.at(0) != '2')) {
        logWatchError(QStringLiteral("not a slot or signal: ") + watch.slot);
        return;
    }
    // Skips the digit and normalizes the spacing, since indexOfMethod compares text exactly:
    // "1ready( )" becomes "ready()".
    const QByteArray signature = QMetaObject::normalizedSignature(text.constData() + 1);
    const QMetaObject* meta = watch.receiver->metaObject();
    const int index = meta->indexOfMethod(signature.constData());
    if (index < 0) {
        logWatchError(QStringLiteral("no such method: ") + watch.slot);
        return;
    }
    // No arguments are passed, so a watch has to name a method without parameters.
    meta->method(index).invoke(watch.receiver.data(), Qt::QueuedConnection);
}
