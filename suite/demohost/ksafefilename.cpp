/*
 * Builds a file name that fits one directory entry from an arbitrary text, and checks that a path
 * lies directly in a given folder. A name is first cleaned of characters, then cut to the byte
 * limit, and replaced by "file" if nothing is left.
 */
#include "demohost/ksafefilename.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isControl(char32_t c)
{
    // C0, DEL, C1, the line and paragraph separators and the bidirectional controls, which
    // would make a shown name read differently from what it is.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e
        || c == 0x200f || c == 0xfeff;
}

QString cleaned(const QString& name)
{
    QString out;
    out.reserve(name.size());
    // Going by code points keeps a surrogate pair together as one character.
    for (const char32_t c : name.toUcs4()) {
        if (isControl(c))
            continue;
        if (c == U'/' || c == U'\\')
            out += QLatin1Char('_');
        else
            out += QString::fromUcs4(&c, 1);
    }
    // Runs after the separators are replaced: "../a.txt" has become ".._a.txt" and ends as
    // "_a.txt".
    int start = 0;
    while (start < out.size() && (out.at(start) == QLatin1Char('.') || out.at(start).isSpace()))
        ++start;
    return out.mid(start).trimmed();
}

// Cuts whole characters off the stem so that the name fits, keeping a short extension.
QString fitted(const QString& name)
{
    if (name.toUtf8().size() <= KSafeFileName::maxBytes)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start does not count as an extension. The suffix, dot included, is at most 16
    // UTF-16 units, so it leaves most of the budget to the stem.
    const QString suffix = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    const QVector<uint> stem = name.left(name.size() - suffix.size()).toUcs4();
    const int budget = KSafeFileName::maxBytes - suffix.toUtf8().size();
    QString kept;
    int bytes = 0;
    for (const uint c : stem) {
        const QString character = QString::fromUcs4(&c, 1);
        const int size = character.toUtf8().size();
        // Stops before a character that would not fit whole, so the UTF-8 is not cut inside a
        // sequence.
        if (bytes + size > budget)
            break;
        kept += character;
        bytes += size;
    }
    return kept + suffix;
}

} // namespace

QString KSafeFileName::make(const QString& name)
{
    const QString result = fitted(cleaned(name));
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String(".."))
        return QStringLiteral("file");
    return result;
}

bool KSafeFileName::isDirectlyInside(const QString& folder, const QString& path)
{
    // Both sides are compared as cleaned absolute text, so the entry need not exist yet. For "/a",
    // the path "/a/b/../c" matches and "/a/b/c" does not.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return QDir::cleanPath(info.absolutePath()) == base && !info.fileName().isEmpty()
        && info.fileName() != QLatin1String("..") && info.fileName() != QLatin1String(".");
}
