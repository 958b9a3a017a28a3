#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The page events of several windows in one list, in the order they were raised, each with the
// label of the window whose page it went to.
class PageEventLog : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString window;
        QString name;
        QJsonObject payload;
    };

    // Follows the events of the window's page; false while the window has no web view yet.
    bool follow(const QString& window, QWidget* panel);

    QList<Event> events() const { return m_events; }
    // The events of one window.
    QList<Event> eventsOf(const QString& window) const;
    // "<window>:<event name>" for every event.
    QStringList trace() const;
    void clear() { m_events.clear(); }

private:
    QList<Event> m_events;
};
