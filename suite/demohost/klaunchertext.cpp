/*
 * Splits a start-page request into its three fields, and gives nothing unless the separators are
 * in place and no field is empty once decoded.
 */
#include "demohost/klaunchertext.h"

#include <QUrl>

namespace {

const QString prefix = QStringLiteral("/meridian plugin://pageStartPage?showDevicesFile&");

QString decoded(const QString& field)
{
    return QUrl::fromPercentEncoding(field.toUtf8());
}

} // namespace

std::optional<KLauncherText::StartPage> KLauncherText::parse(const QStringList& arguments)
{
    if (arguments.size() != 1 || !arguments.constFirst().startsWith(prefix))
        return std::nullopt;
    const QString rest = arguments.constFirst().mid(prefix.size());
    const int afterLabel = rest.indexOf(QLatin1Char('&'));
    if (afterLabel < 0)
        return std::nullopt;
    // With "L&I&&a&b.doc" left after the prefix, afterLabel is 1 and afterItem is 3, so the name
    // starts at 5 and is "a&b.doc".
    const int afterItem = rest.indexOf(QLatin1Char('&'), afterLabel + 1);
    // The empty field between the item and the name.
    if (afterItem < 0 || rest.mid(afterItem + 1, 1) != QLatin1String("&"))
        return std::nullopt;
    StartPage page;
    // Decoding has to follow the split, or a "%26" inside a field would act as a separator.
    page.label = decoded(rest.left(afterLabel));
    page.item = decoded(rest.mid(afterLabel + 1, afterItem - afterLabel - 1));
    page.fileName = decoded(rest.mid(afterItem + 2));
    if (page.label.isEmpty() || page.item.isEmpty() || page.fileName.isEmpty())
        return std::nullopt;
    return page;
}
