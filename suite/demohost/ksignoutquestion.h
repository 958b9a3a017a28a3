#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The question before a sign-out that would withdraw transfers still waiting on other
// computers. The default answer keeps the user signed in.
class KSignOutQuestion
{
public:
    struct Texts
    {
        QString title;
        QString text;
        QString signOut;
        QString stay;
    };
    // The texts in the demo host's language for the waiting transfers' device names (one per
    // transfer, a name may repeat); each name is isolated from the sentence around it.
    static Texts textsFor(const QStringList& deviceNames);
    // Asks over parent; true when the user chose to sign out.
    static bool ask(QWidget* parent, const QStringList& deviceNames);
};
