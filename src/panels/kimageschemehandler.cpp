#include "panels/kimageschemehandler.h"

#include "core/writelog.h"
#include "panels/mimetypetable.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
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

// Pages name the host's resources as "crossaccounttransferimg://:/x", but the engine hands such a
// request over as "crossaccounttransferimg:///x" (it reads ":" as an empty port). A path that
// names no file on disk is therefore looked for among the resources too.
QString resolvedFile(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || QFileInfo::exists(path))
        return path;
    const QString resource = QLatin1Char(':') + path;
    return QFileInfo::exists(resource) ? resource : path;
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

QString KImageSchemeHandler::mimeType(const QString& url)
{
    const QString path = requestedPath(url);
    if (path.isNull())
        return fallbackMimeType();
    // The query is left on: a path that ends in one has no extension the table knows.
    const QString mimeType = mimeTypeTable().value(QFileInfo(path).suffix().toLower());
    return mimeType.isEmpty() ? fallbackMimeType() : mimeType;
}

void KImageSchemeHandler::getDataFromPath(const QString& url, char** data, qint32* length)
{
    const QString requested = requestedPath(url);
    if (requested.isNull())
        return;
    const QString path = resolvedFile(withoutQuery(requested));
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

QMap<QString, QString> KImageSchemeHandler::responseHeaders(const QString&)
{
    static const QMap<QString, QString> headers { { QStringLiteral("Access-Control-Allow-Origin"),
        QStringLiteral("*") } };
    return headers;
}
