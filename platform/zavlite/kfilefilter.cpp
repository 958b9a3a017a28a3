/*
 * Answers whether a file suffix is supported, using one filter pointer shared by the whole
 * process. The pointer starts at a built-in filter and setInstance redirects it. Suffixes are
 * lowered both when stored and when asked about, which makes PDF and pdf equal.
 */
#include "zavlite/kfilefilter.h"

namespace {

// Returns a reference to the pointer itself, so setInstance can assign through it. The statics are
// made on first use, which keeps instance() usable during the start-up of other static objects.
KFileFilter*& current()
{
    static KFileFilter builtIn;
    static KFileFilter* filter = &builtIn;
    return filter;
}

} // namespace

KFileFilter::KFileFilter(const QStringList& suffixes)
{
    for (const QString& suffix : suffixes)
        m_suffixes.insert(suffix.toLower());
}

KFileFilter::~KFileFilter() = default;

KFileFilter* KFileFilter::instance()
{
    return current();
}

void KFileFilter::setInstance(KFileFilter* filter)
{
    // Only the pointer is stored: an installed filter must stay alive until another, or null,
    // takes its place. The built-in one is not reachable through here again unless the caller kept
    // its pointer.
    current() = filter;
}

bool KFileFilter::isSupportExt(const QString& suffix) const
{
    // The first test keeps an empty suffix unsupported even if the constructor's list contained
    // one.
    return !suffix.isEmpty() && m_suffixes.contains(suffix.toLower());
}

QStringList KFileFilter::defaultSuffixes()
{
    // Returned by value, so a host can append its own suffixes and build a filter from the longer
    // list. Entries carry no dot.
    return {
        // Word processing.
        QStringLiteral("doc"),
        QStringLiteral("docx"),
        QStringLiteral("docm"),
        QStringLiteral("dot"),
        QStringLiteral("dotx"),
        QStringLiteral("dotm"),
        QStringLiteral("rtf"),
        QStringLiteral("odt"),
        // Spreadsheets.
        QStringLiteral("xls"),
        QStringLiteral("xlsx"),
        QStringLiteral("xlsm"),
        QStringLiteral("xlt"),
        QStringLiteral("xltx"),
        QStringLiteral("xltm"),
        QStringLiteral("csv"),
        QStringLiteral("ods"),
        // Presentations.
        QStringLiteral("ppt"),
        QStringLiteral("pptx"),
        QStringLiteral("pptm"),
        QStringLiteral("pps"),
        QStringLiteral("ppsx"),
        QStringLiteral("pot"),
        QStringLiteral("potx"),
        QStringLiteral("odp"),
        // Text and PDF.
        QStringLiteral("txt"),
        QStringLiteral("pdf"),
        // Pictures.
        QStringLiteral("png"),
        QStringLiteral("jpg"),
        QStringLiteral("jpeg"),
        QStringLiteral("bmp"),
        QStringLiteral("gif"),
        QStringLiteral("tif"),
        QStringLiteral("tiff"),
        QStringLiteral("webp"),
    };
}
