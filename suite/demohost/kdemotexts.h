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
    // "12.4 KB", "3 B": sizes in units of 1024, one decimal below 100.
    static QString humanSize(qint64 bytes);
};
