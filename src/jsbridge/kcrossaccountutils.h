#pragma once

#include <QString>

// The host-facing operations behind the bridge's file and cloud methods.
//
// File ids and names reach these from other computers (through the transfer messages) and from
// the pages, so none of them may shape the text they are put into: ids must be plain ids, and
// names are encoded so that they stay one field.
namespace KCrossAccountUtils {

// 1 to 128 characters, each an ASCII letter, digit, '-' or '_'.
bool isPlainFileId(const QString& fileId);

// One field of a start-page text, whose fields are separated by '&': '%' becomes "%25" and '&'
// becomes "%26", nothing else changes. The receiving side splits the text on '&' and then
// percent-decodes each field; since every '%' of the original is encoded, a standard
// percent-decoder gives the original back.
QString encodeLauncherField(const QString& field);

// Opens the cloud file through the host's "zavlumo:" scheme. False for an id that is not a plain
// id (the URL is then not built) or when the scheme could not be opened.
bool openCloudFileByUrl(const QString& fileId);

// Asks the host to show the file in its cloud disk view ("openCloudDisk"). False for an id that
// is not a plain id, without a cloud service, or when the call was not placed.
bool openCloudDiskLocation(const QString& fileId);

// Starts the suite's compact launcher with arguments as its one argument; without a launcher
// the program path handed on is empty. The launcher's start outcome.
bool startLauncherProcess(const QString& arguments);

} // namespace KCrossAccountUtils
