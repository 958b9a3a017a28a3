#pragma once

#include "demohost/kcloudrecords.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

// The signed-in account's three lists, as tabs: its cloud files (with the upload, refresh and
// send actions), the files received from other accounts, and the transfer helper. Each list has
// an empty state of its own. Names and senders are shown as plain text, without bidi controls,
// and isolated where other text stands beside them.
class KFilesPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KFilesPage)
public:
    enum Tab { FilesTab = 0, ReceivedTab = 1, HelperTab = 2 };

    explicit KFilesPage(QWidget* parent = nullptr);
    ~KFilesPage() override;

    // Keeps the selection where the same file is still listed.
    void setFiles(const QList<KCloudFile>& files);
    void setTransferHelper(const QList<KTransferHelperItem>& items);
    QList<KCloudFile> files() const { return m_files; }

    // Shows the file in the first tab, selected; false when it is not listed.
    bool selectFile(qint64 fileId);
    // Shows the transfer helper tab with the item of that file selected; false when it is not
    // listed.
    bool selectHelperItem(qint64 fileId);
    // The latest file of that name; false when none is listed.
    bool selectFileNamed(const QString& fileName);
    std::optional<KCloudFile> selectedFile() const;
    // The received tab, headed by `label` (the tab keeps its name), with the latest received file
    // of that name selected.
    void showReceived(const QString& label, const QString& fileName);
    void showTab(Tab tab);
    // A line under the lists (errors in red).
    void setStatus(const QString& text, bool isError);
    // The same line, also said by a screen reader at once.
    void announceStatus(const QString& text);
    // The first column of a received file in the files tab: its name and who sent it.
    static QString nameWithSender(const QString& name, const QString& sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void uploadRequested();
    void refreshRequested();
    void sendRequested(const KCloudFile& file);
    void openRequested(const KCloudFile& file);

private:
    QWidget* buildFilesTab();
    QWidget* buildReceivedTab();
    QWidget* buildHelperTab();
    void fillFiles();
    void fillReceived();
    void updateActions();
    void sendSelected();
    static QTableWidget* makeTable(const QStringList& headers);
    static QWidget* emptyState(const QString& title, const QString& hint);
    static void selectRowWithId(QTableWidget* table, qint64 id);

    QTabWidget* m_tabs;
    QStackedWidget* m_filesStack;
    QStackedWidget* m_receivedStack;
    QStackedWidget* m_helperStack;
    QTableWidget* m_filesTable;
    QTableWidget* m_receivedTable;
    QTableWidget* m_helperTable;
    QLabel* m_receivedHeading;
    QLabel* m_status;
    QPushButton* m_sendButton;
    QList<KCloudFile> m_files;
};
