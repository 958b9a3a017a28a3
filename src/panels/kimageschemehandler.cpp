#include "panels/kimageschemehandler.h"

#include "core/writelog.h"
#include "panels/mimetypetable.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace {

// Built as the module loads and kept until it unloads, like the MIME table.
const QString kSchemePrefix = QStringLiteral("crossaccounttransferimg://");

// A path still changing after this many rounds of percent-decoding is taken as an attempt to
// hide what it names.
const int kDecodingRounds = 4;

QString fallbackMimeType()
{
    return QStringLiteral("text/html");
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool couldEscape(const QString& text)
{
    if (text.contains(QLatin1Char('\\')) || hasControlCharacter(text))
        return true;
    return text.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// Only absolute paths and Qt resource paths: a relative one would be resolved against whatever
// folder the host runs in.
bool isAnchored(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String(":/"));
}

// Pages may encode a path more than once, and a file system or another caller may decode it
// again, so every decoding of it has to stay where it is.
bool isSafe(const QString& path)
{
    if (!isAnchored(path))
        return false;
    QString current = path;
    for (int round = 0; round < kDecodingRounds; ++round) {
        if (couldEscape(current))
            return false;
        const QString next = QUrl::fromPercentEncoding(current.toUtf8());
        if (next == current)
            return true;
        current = next;
    }
    return false;
}

// The file path a request names; null when the request is not one of ours or is refused.
QString requestedPath(const QString& url)
{
    const QString decoded = QUrl::fromPercentEncoding(url.toUtf8());
    if (!decoded.startsWith(kSchemePrefix, Qt::CaseSensitive))
        return QString();
    const QString path = decoded.mid(kSchemePrefix.size());
    return isSafe(path) ? path : QString();
}

QString withoutQuery(const QString& path)
{
    const int query = path.lastIndexOf(QLatin1Char('?'));
    return query < 0 ? path : path.left(query);
}

const QString kSkinIconFolder = QStringLiteral(":/shared/format_icon/");

bool isPlainFileName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return plain.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

// A skin icon, in the form the page names it (":/shared/...") or the engine hands it over
// ("/shared/...", the ":" read as an empty port). It is only ever read from the resources.
QString skinIconResource(const QString& path)
{
    const QString resource = path.startsWith(QLatin1Char(':')) ? path : QLatin1Char(':') + path;
    if (!resource.startsWith(kSkinIconFolder))
        return QString();
    return isPlainFileName(resource.mid(kSkinIconFolder.size())) ? resource : QString();
}

QByteArray pngBytes(const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(path).save(&buffer, "PNG", -1);
    return bytes;
}

} // namespace

KImageSchemeHandler* KImageSchemeHandler::instance()
{
    static KImageSchemeHandler handler;
    return &handler;
}

KImageSchemeHandler::~KImageSchemeHandler() = default;

QString KImageSchemeHandler::skinIconUrl(const QString& name)
{
    return isPlainFileName(name) ? kSchemePrefix + kSkinIconFolder + name : QString();
}

QString KImageSchemeHandler::allow(const QString& path)
{
    if (!isSafe(path))
        return QString();
    QMutexLocker lock(&m_mutex);
    if (!m_allowed.contains(path)) {
        m_allowed.insert(path);
        m_allowedOrder.append(path);
        while (m_allowedOrder.size() > MaxAllowedFiles)
            m_allowed.remove(m_allowedOrder.takeFirst());
    }
    return kSchemePrefix + path;
}

QString KImageSchemeHandler::servedFile(const QString& url)
{
    const QString requested = requestedPath(url);
    if (requested.isNull())
        return QString();
    const QString path = withoutQuery(requested);
    const QString icon = skinIconResource(path);
    if (!icon.isEmpty())
        return icon;
    QMutexLocker lock(&m_mutex);
    if (m_allowed.contains(path))
        return path;
    // An allowed resource ":/x" reaches us as "/x", as the engine reads ":" as an empty port.
    const QString resource = QLatin1Char(':') + path;
    if (path.startsWith(QLatin1Char('/')) && m_allowed.contains(resource))
        return resource;
    return QString();
}

QString KImageSchemeHandler::mimeType(const QString& url)
{
    if (servedFile(url).isNull())
        return fallbackMimeType();
    // The query is left on: a path that ends in one has no extension the table knows.
    const QString mimeType
        = mimeTypeTable().value(QFileInfo(requestedPath(url)).suffix().toLower());
    return mimeType.isEmpty() ? fallbackMimeType() : mimeType;
}

void KImageSchemeHandler::getDataFromPath(const QString& url, char** data, qint32* length)
{
    const QString path = servedFile(url);
    if (path.isNull())
        return;
    const QByteArray bytes = pngBytes(path);
    if (bytes.isEmpty())
        return;
    *length = bytes.size();
    *data = new char[size_t(bytes.size())];
    std::memcpy(*data, bytes.constData(), size_t(bytes.size()));
    writeLog(QStringLiteral("load img path:%1").arg(path),
        QStringLiteral("KImageSchemeHandler::getDataFromPath"));
}

QUrl KImageSchemeHandler::targetUrl(const QString&)
{
    return QUrl();
}

// No header lets a page of another origin read a picture back (a canvas stays tainted); the
// pages only show them.
QMap<QString, QString> KImageSchemeHandler::responseHeaders(const QString&)
{
    return {};
}
