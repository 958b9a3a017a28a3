/*
 * Mounts a tmpfs of a chosen size over a temporary directory, so that a test can run into a full
 * disk. The constructor records whether the mount worked; leaveRoom() appends to a filler file
 * until roughly the wanted space is left, and removeFiller() gives that space back.
 */
#include "support/tmpfsfolder.h"

#include <QFile>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

TmpfsFolder::TmpfsFolder(int sizeKiB)
{
    if (!m_dir.isValid() || ::geteuid() != 0)
        return;
    const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k,mode=0700";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                    options.constData())
        == 0;
}

TmpfsFolder::~TmpfsFolder()
{
    // A lazy unmount succeeds even while files are open. It runs before m_dir is destroyed, which
    // then removes the plain directory.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

QString TmpfsFolder::fillerPath() const
{
    return m_dir.filePath(QStringLiteral("filler"));
}

qint64 TmpfsFolder::freeBytes() const
{
    struct statvfs info
    { };
    if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool TmpfsFolder::leaveRoom(qint64 bytes)
{
    // With 1048576 bytes free and 100000 wanted, 948576 are written. A failed freeBytes() gives
    // -1, which makes this negative and ends in false.
    const qint64 fill = freeBytes() - bytes;
    if (!m_mounted || fill < 0)
        return false;
    QFile filler(fillerPath());
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray block(int(qMin<qint64>(fill, 64 * 1024)), 'f');
    qint64 left = fill;
    // Bounded by the size of the file system.
    while (left > 0) {
        const qint64 size = qMin<qint64>(left, block.size());
        if (filler.write(block.constData(), size) != size)
            return false;
        left -= size;
    }
    // QFile buffers writes, so a full disk may show only here.
    return filler.flush();
}

void TmpfsFolder::removeFiller()
{
    QFile::remove(fillerPath());
}
