#pragma once

#include "zavlite/zavlite_export.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Which kinds of files the suite opens, by file-name suffix (the text after the last dot, no
// dot). Suffixes compare without regard to letter case.
//
// The built-in filter knows office documents (word processing, spreadsheets, presentations,
// in the common binary, XML and OpenDocument forms), plain text, PDF and pictures; see
// defaultSuffixes. A host with other abilities installs its own filter (this class, given other
// suffixes, or a subclass) with setInstance.
class ZAVLITE_EXPORT KFileFilter
{
public:
    explicit KFileFilter(const QStringList& suffixes = defaultSuffixes());
    virtual ~KFileFilter();
    KFileFilter(const KFileFilter&) = delete;
    KFileFilter& operator=(const KFileFilter&) = delete;

    // The filter in use: the built-in one unless the host installed another or none (null).
    static KFileFilter* instance();
    // Not owned; null leaves the host without a filter.
    static void setInstance(KFileFilter* filter);

    // suffix as it stands in the file name; an empty one is never supported.
    virtual bool isSupportExt(const QString& suffix) const;

    static QStringList defaultSuffixes();

private:
    QSet<QString> m_suffixes;
};
