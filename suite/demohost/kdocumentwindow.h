#pragma once

#include <QString>
#include <QWidget>

// A downloaded cloud file: its name, size, SHA-256 and where it was saved, a preview when it is
// text, and buttons to open it with the system's program or show its folder.
class KDocumentWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KDocumentWindow)
public:
    static constexpr qint64 maxPreviewBytes = 64 * 1024;

    // `sha256` is the content's, as hashed while it was downloaded: a file of up to a gibibyte
    // is never read whole on the user-interface thread. Only the preview's start is read.
    KDocumentWindow(const QString& fileId, const QString& path, const QString& sha256,
        QWidget* parent = nullptr);
    ~KDocumentWindow() override;

    QString fileId() const { return m_fileId; }
    QString path() const { return m_path; }
    QString sha256() const { return m_sha256; }

    // The preview text: the file's start when it reads as UTF-8 text, else empty.
    static QString textPreview(const QByteArray& head);

private:
    void build(qint64 size, const QString& preview);

    QString m_fileId;
    QString m_path;
    QString m_sha256;
};
