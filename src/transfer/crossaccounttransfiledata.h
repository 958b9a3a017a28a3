#pragma once

#include "softbus/protocol/devicerecords.h"

#include <QByteArray>
#include <QLatin1String>
#include <QMetaType>
#include <QString>

// The messages two computers exchange during a cross-account transfer, carried as the content
// text of soft-bus messages of the "CrossAccountTransFile" ability.
namespace CrossAccountTransFile::Protocol {

// The message-type words of "cmd" and the codes the plug-in routes by.
namespace MsgWord {
inline const QLatin1String RequestTransFile("request_transFile");
inline const QLatin1String AgreeTransFile("agree_transFile");
inline const QLatin1String RejectTransFile("reject_transFile");
inline const QLatin1String SendTransFile("send_transFile");
inline const QLatin1String CancelTransFile("cancel_transFile");
inline const QLatin1String FinishTransFile("finish_transFile");
} // namespace MsgWord

namespace MsgType {
constexpr int None = 0;
// Replies that travel back to the sender.
constexpr int AgreeTransFile = 10;
constexpr int RejectTransFile = 11;
constexpr int FinishTransFile = 12;
// Messages from a sender to a receiver.
constexpr int RequestTransFile = 30;
constexpr int SendTransFile = 31;
constexpr int CancelTransFile = 32;
} // namespace MsgType

// The "reason" of a reject_transFile: why the receiver said no, or gave up after agreeing.
namespace RejectReason {
// The user declined.
constexpr int ByUser = 1;
// The receiver could not fetch the share from the cloud.
constexpr int FetchFailed = 2;
// No file came within the receiver's wait after it agreed.
constexpr int NoFileInTime = 3;
// The sending device has too many requests open or sent too many of late; never shown.
constexpr int Busy = 4;
// The receiver closed the request without answering it (or signed out).
constexpr int Dismissed = 5;
} // namespace RejectReason

// Why a sender withdrew its request: the "reason" text of a cancel_transFile. Only these
// three are written or read; an older sender's cancel has none.
namespace CancelReason {
inline const QLatin1String Expired("expired");
inline const QLatin1String Withdrawn("withdrawn");
inline const QLatin1String SignedOut("signedOut");
} // namespace CancelReason

// One of the three reasons above (exact comparison).
bool isCancelReason(const QString& reason);

// A request without a size (-1 here, 0 on the wire); a size the pages see is one of
// [1, 2^53).
constexpr qint64 UnknownFileSize = -1;
constexpr qint64 MaxPageFileSize = (qint64(1) << 53) - 1;

// The code of a message-type word (exact comparison); None for any other text.
int taskTypeFromCmd(const QString& cmd);

// The description of the file a transfer hands over.
struct TransFileInfo
{
    QString cid;
    QString fid;
    QString fname;
    qint64 fsize = 0;
    int reason = 0;
    // A cancel's reason, written in place of the number "reason"; empty for every other message.
    QString cancelReason;
};

struct CrossAccountTransFileData
{
    // Set by the receiver from cmd; never written.
    int taskType = MsgType::None;
    QString cmd;
    QString taskId;
    TransFileInfo data;
};

// Declared for the meta-type system only; no message carries it.
struct CrossAccountTransFileMsgNotice
{ };

// The soft-bus content text: compact JSON with "cmd", "taskId" and "data" (all five file
// members always written; a request without a size writes 0; "reason" is the cancel reason's
// text when there is one).
QString toJson(const CrossAccountTransFileData& record);
// False when the text is no JSON object or has no string "cmd". taskType is left alone. A
// request whose "fsize" is missing, mistyped or 0 reads as UnknownFileSize.
bool fromJson(const QByteArray& content, CrossAccountTransFileData& record);
// False when the text is no JSON object; mistyped members keep their defaults.
bool fromJson(const QByteArray& text, TransFileInfo& info);
// The form the pages see: the task, its file and the other side's device. A request (30)
// carries "fileSize" only when it named one of [1, 2^53); a cancellation (32) carries its
// cancel reason as the text "reason" when it had one.
QString toTaskStatusJson(
    const CrossAccountTransFileData& record, const SoftBus::Protocol::DeviceInfo& device);

} // namespace CrossAccountTransFile::Protocol

Q_DECLARE_METATYPE(CrossAccountTransFile::Protocol::CrossAccountTransFileData)
Q_DECLARE_METATYPE(CrossAccountTransFile::Protocol::CrossAccountTransFileMsgNotice)
