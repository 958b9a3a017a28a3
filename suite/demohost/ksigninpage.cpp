/*
 * Builds the sign-in card and turns a press of the button, or Return in the password field, into a
 * signal carrying the account and the password. It signs nobody in itself: whoever receives the
 * signal reports back through the busy, error and clear calls. The form's own check for empty
 * fields and failures reported from outside share one error label, so a newer message replaces the
 * older.
 */
#include "demohost/ksigninpage.h"

#include "demohost/kdemotexts.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

KSignInPage::KSignInPage(QWidget* parent)
    : QWidget(parent)
    , m_account(new QLineEdit)
    , m_password(new QLineEdit)
    , m_button(new QPushButton(KDemoTexts::get("Sign in")))
    , m_error(new QLabel)
{
    setObjectName(QStringLiteral("signInPage"));
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("signInCard"));
    card->setFixedWidth(420);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(15, 23, 42, 40));
    card->setGraphicsEffect(shadow);

    auto* title = new QLabel(KDemoTexts::get("Sign in to your cloud account"));
    title->setObjectName(QStringLiteral("signInTitle"));
    auto* subtitle = new QLabel(
        KDemoTexts::get("Your files stay in the cloud; nearby computers get a share."));
    subtitle->setObjectName(QStringLiteral("mutedText"));
    subtitle->setWordWrap(true);

    m_account->setObjectName(QStringLiteral("accountField"));
    m_account->setPlaceholderText(KDemoTexts::get("Account"));
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(KDemoTexts::get("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_button->setObjectName(QStringLiteral("signInButton"));
    m_button->setDefault(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    // A hidden widget takes no room in a layout, so the form closes up until there is an error.
    m_error->hide();

    // The fields and labels were made without a parent; adding them to this layout makes them
    // children of the card, which deletes them.
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(32, 32, 32, 28);
    form->setSpacing(10);
    form->addWidget(title);
    form->addWidget(subtitle);
    form->addSpacing(12);
    form->addWidget(new QLabel(KDemoTexts::get("Account")));
    form->addWidget(m_account);
    form->addWidget(new QLabel(KDemoTexts::get("Password")));
    form->addWidget(m_password);
    form->addWidget(m_error);
    form->addSpacing(8);
    form->addWidget(m_button);

    auto* outer = new QVBoxLayout(this);
    // Spare height is split 2 to 3: with 500 pixels over, 200 go above the card and 300 below.
    outer->addStretch(2);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(3);

    connect(m_button, &QPushButton::clicked, this, &KSignInPage::submit);
    connect(m_account, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    connect(m_password, &QLineEdit::returnPressed, this, &KSignInPage::submit);
}

KSignInPage::~KSignInPage() = default;

void KSignInPage::setAccount(const QString& account)
{
    m_account->setText(account);
}

void KSignInPage::setError(const QString& message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

// The form stays locked until this is called again with false, so a failed attempt has to end with
// that call too.
void KSignInPage::setBusy(bool busy)
{
    m_account->setEnabled(!busy);
    m_password->setEnabled(!busy);
    m_button->setEnabled(!busy);
    m_button->setText(busy ? KDemoTexts::get("Signing in…") : KDemoTexts::get("Sign in"));
}

void KSignInPage::clearPassword()
{
    m_password->clear();
}

void KSignInPage::submit()
{
    const QString account = m_account->text().trimmed();
    if (account.isEmpty() || m_password->text().isEmpty()) {
        setError(KDemoTexts::get("Enter the account and the password."));
        return;
    }
    // Cleared before the signal: a directly connected receiver may set an error during the emit,
    // and clearing afterwards would wipe it.
    setError(QString());
    Q_EMIT signInRequested(account, m_password->text());
}
