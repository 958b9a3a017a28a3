#pragma once

#include <QString>

// The demo host's own texts in the chosen language (English, the key, or Simplified Chinese).
class KDemoTexts
{
public:
    static void setLanguage(const QString& language);
    static QString language();
    // The text for an English key; the key itself when no translation is known.
    static QString get(const char* english);
    // "12.4 KB", "312 MB", "3 B": sizes in units of 1024 up to GB, one decimal below 100.
    static QString humanSize(qint64 bytes);
    // A transfer helper item's source as a person reads it ("crossAccount": "Nearby computer").
    static QString sourceName(const QString& source);
    // The start page's backslash path of names ("Shares\\Received files") as one line of
    // levels, "Shares › Received files".
    static QString breadcrumb(const QString& path);
};
