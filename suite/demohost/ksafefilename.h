#pragma once

#include <QString>

// Names for files the host writes under a folder of its own from names that came from the cloud
// (and so from other accounts): no separators, no leading dots, no control characters, at most
// maxBytes of UTF-8, never empty, ".", or "..".
class KSafeFileName
{
public:
    static constexpr int maxBytes = 255;

    static QString make(const QString& name);
    // Whether `path` names an entry directly inside `folder`, after both are made absolute.
    static bool isDirectlyInside(const QString& folder, const QString& path);
};
