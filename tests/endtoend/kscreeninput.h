#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

// Keys typed and clicks made on one computer's virtual screen as its keyboard and mouse would:
// through the X server's test extension, so that they reach whichever window has the focus there
// and go through the toolkit's own key handling, shortcuts included. The X server listens on an
// abstract socket of its computer's network namespace, so the typing tool runs inside that
// namespace.
class KScreenInput
{
public:
    KScreenInput(QString netns, QString display);

    // Presses each key in turn ("Tab", "shift+Tab", "ctrl+shift+r", "Return"), with the pause a
    // person leaves between keys. False with the reason when the tool failed or hung.
    bool press(const QStringList& keys, QString* error = nullptr) const;
    bool press(const QString& key, QString* error = nullptr) const
    {
        return press(QStringList { key }, error);
    }
    // Gives the keyboard to the visible window whose title contains `title`, as a window
    // manager does for the window a person brings forward (the screens run none).
    bool focusWindow(const QString& title, QString* error = nullptr) const;
    // Moves the pointer to the point of the screen and clicks the left button there `clicks`
    // times, two clicks well within a double click's time.
    bool clickAt(const QPoint& point, int clicks, QString* error = nullptr) const;

private:
    bool run(const QStringList& arguments, QString* output, QString* error) const;

    QString m_netns;
    QString m_display;
};
