/*
 * Registers the history record and its list with Qt's meta-type system under their fully qualified
 * names.
 */
#include "storage/transferrecord.h"

namespace CrossAccountTransFile {

void registerTransferRecordMetaTypes()
{
    qRegisterMetaType<TransferRecord>("CrossAccountTransFile::TransferRecord");
    qRegisterMetaType<TransferRecordList>("QList<CrossAccountTransFile::TransferRecord>");
}

} // namespace CrossAccountTransFile
