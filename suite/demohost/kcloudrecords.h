#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class QJsonObject;

// One file of the signed-in account's cloud space.
struct KCloudFile
{
    qint64 id = 0;
    QString fname;
    qint64 fsize = 0;
    qint64 mtime = 0;
    // The sharer's display name for a copy taken from a share; empty for own uploads.
    QString receivedFrom;

    // False when the object lacks a positive id or a name.
    static bool fromJson(const QJsonObject& object, KCloudFile* file);
};

// One item of the account's transfer helper.
struct KTransferHelperItem
{
    qint64 id = 0;
    qint64 fileId = 0;
    QString fname;
    qint64 fsize = 0;
    QString src;
    qint64 time = 0;

    static bool fromJson(const QJsonObject& object, KTransferHelperItem* item);
};
