#pragma once

#include <QString>

// The cloud-file links the module opens through the desktop ("zavlumo:////type=open&fileid=<id>/").
// Only the open action with a decimal file id is taken; anything encoded, repeated or unknown is
// refused, since the text comes from pages that show what other computers sent.
class KZavlumoUrl
{
public:
    static constexpr int maxIdDigits = 18;

    // The file id of an acceptable link, else empty. `url` is the link's encoded form.
    static QString openFileId(const QString& url);
};
