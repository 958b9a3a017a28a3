#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in form, centred: a title, the account and password fields, the button and, in red
// under them, why the last attempt failed.
class KSignInPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KSignInPage)
public:
    explicit KSignInPage(QWidget* parent = nullptr);
    ~KSignInPage() override;

    void setAccount(const QString& account);
    // Empty hides the message.
    void setError(const QString& message);
    // While busy the form takes no input.
    void setBusy(bool busy);
    // Forgets the password (after a sign-in or sign-out).
    void clearPassword();

Q_SIGNALS:
    void signInRequested(const QString& account, const QString& password);

private:
    void submit();

    QLineEdit* m_account;
    QLineEdit* m_password;
    QPushButton* m_button;
    QLabel* m_error;
};
