/*
 * Reads untyped JSON into the two records. Every field is written even when the result is false,
 * so a caller must drop a record that was refused. Numbers that do not fit become 0.
 */
#include "demohost/kcloudrecords.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

// Ids are JSON numbers; a fraction, a text or a value past 2^53 is no id.
qint64 idOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    constexpr double maxExact = 9007199254740992.0;
    // The range is tested before the cast, which is undefined for a double outside qint64.
    if (number < 1 || number > maxExact || number != static_cast<double>(qint64(number)))
        return 0;
    return qint64(number);
}

// A missing, negative or oversized count is 0 and does not reject the record; 12.9 becomes 12.
qint64 countOf(const QJsonValue& value)
{
    const double number = value.toDouble(0);
    return number > 0 && number < 9.0e15 ? qint64(number) : 0;
}

} // namespace

bool KCloudFile::fromJson(const QJsonObject& object, KCloudFile* file)
{
    file->id = idOf(object.value(QLatin1String("id")));
    file->fname = object.value(QLatin1String("fname")).toString();
    file->fsize = countOf(object.value(QLatin1String("fsize")));
    file->mtime = countOf(object.value(QLatin1String("mtime")));
    file->receivedFrom = object.value(QLatin1String("receivedFrom")).toString();
    return file->id > 0 && !file->fname.isEmpty();
}

bool KTransferHelperItem::fromJson(const QJsonObject& object, KTransferHelperItem* item)
{
    item->id = idOf(object.value(QLatin1String("id")));
    item->fileId = idOf(object.value(QLatin1String("fileId")));
    item->fname = object.value(QLatin1String("fname")).toString();
    item->fsize = countOf(object.value(QLatin1String("fsize")));
    item->src = object.value(QLatin1String("src")).toString();
    item->time = countOf(object.value(QLatin1String("time")));
    // Only the file's id is required; id may be 0 and the name empty.
    return item->fileId > 0;
}
