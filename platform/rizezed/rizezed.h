#pragma once

#include "rizezed/rizezed_export.h"
#include "rizezed/rizezeddata.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

// The process-wide front of the remote feature configuration. The host creates one, fills in
// the items it fetched and reports when starting has finished; plug-ins read items by id.
class RIZEZED_EXPORT RIzezed : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RIzezed)
public:
    // The object created last, until it is destroyed.
    static RIzezed* getInstance();

    explicit RIzezed(QObject* parent = nullptr);
    ~RIzezed() override;

    bool hasInitFinished() const { return m_initFinished; }
    // slot is Qt's string form of a slot or signal: the code digit and the normalized
    // signature, as SLOT() gives it. The receiver is called on its own thread once starting
    // has finished (at once, queued, when it already has).
    void addInitFinishedWatch(QObject* receiver, const QString& slot);
    // Null when the item is absent.
    QSharedPointer<RIzezedData> getData(qint64 itemId) const;

    void setItem(qint64 itemId, QSharedPointer<RIzezedData> data);
    // Reads {"items": {"<id>": <node>, ...}} (node as RIzezedData::fromJson takes it) and
    // replaces every item. Returns false, changing nothing, when the text does not read.
    bool loadFromJson(const QByteArray& json, QString* error = nullptr);
    // Marks starting as finished and notifies every watcher once.
    void setInitFinished();

private:
    struct Watch
    {
        QPointer<QObject> receiver;
        QString slot;
    };
    static void notify(const Watch& watch);

    bool m_initFinished = false;
    QHash<qint64, QSharedPointer<RIzezedData>> m_items;
    QList<Watch> m_watches;
};
