#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The start-page request the module hands the suite's launcher:
// "/meridian plugin://pageStartPage?showDevicesFile&<label>&<item>&&<file name>". Fields are
// percent-decoded after the split; the file name is everything after the fourth '&', so a raw
// '&' in it survives.
class KLauncherText
{
public:
    struct StartPage
    {
        QString label;
        QString item;
        QString fileName;
    };

    // The request, when the arguments are exactly one such text with every part present.
    static std::optional<StartPage> parse(const QStringList& arguments);
};
