#pragma once

#include <QKeySequence>
#include <QWidget>

class KFilesPage;
class KSignInPage;
class QLabel;
class QPushButton;
class QStackedWidget;

// The demo host's main window: a header bar with the product's name, the signed-in account's
// name and "Sign out", over either the sign-in form or the account's lists.
class KDemoMainWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KDemoMainWindow)
public:
    explicit KDemoMainWindow(const QString& title, QWidget* parent = nullptr);
    ~KDemoMainWindow() override;

    KSignInPage* signInPage() const { return m_signInPage; }
    KFilesPage* filesPage() const { return m_filesPage; }
    // Shows the lists for this account, or (empty name) the sign-in form.
    void showSignedIn(const QString& accountName);
    // The demo's look, for its other windows too (the module's panels keep their own).
    static QString styleSheetText();
    // The keys that bring the bubble of incoming transfers forward with its newest request
    // focused, from any window of the host.
    static QKeySequence bubbleShortcut();
    // Brings the module's bubble forward and gives it the keyboard; false when none is shown.
    bool focusBubble();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void signOutRequested();

private:
    QWidget* buildHeader();

    QStackedWidget* m_pages;
    KSignInPage* m_signInPage;
    KFilesPage* m_filesPage;
    QLabel* m_accountName;
    QLabel* m_avatar;
    QPushButton* m_signOut;
};
