#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// A small file system of its own in a temporary folder, for writes that meet a full disk. Needs
// root; isMounted() is false without it. Unmounted when it goes, also when a test failed.
class TmpfsFolder
{
public:
    explicit TmpfsFolder(int sizeKiB);
    ~TmpfsFolder();
    TmpfsFolder(const TmpfsFolder&) = delete;
    TmpfsFolder& operator=(const TmpfsFolder&) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Fills the file system with a filler file until about that many bytes are left (rounded
    // to its pages); false when it could not.
    bool leaveRoom(qint64 bytes);
    void removeFiller();
    qint64 freeBytes() const;

private:
    QString fillerPath() const;

    QTemporaryDir m_dir;
    bool m_mounted = false;
};
