/*
 * Builds a message dialog completely in the constructor; the setters later change only its texts
 * and which buttons show. Both buttons start hidden and are wired to accept and reject, so
 * setButtonText decides which of them the user sees. The widgets are children of the dialog and
 * are deleted with it.
 */
#include "zavlite/ui/klitecontentdlg.h"

#include "zavlite/ui/klitelabel.h"
#include "zavlite/ui/klitestyle.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QStyle>

namespace {

int scaled(int designPixels)
{
    return qRound(KLiteStyle::dpiScaled(designPixels));
}

QIcon standardIcon(const QStyle* style, int iconType)
{
    // iconType is a plain int, so values outside the enum do arrive here. They give a null icon,
    // which buildLayout takes as the sign to hide the icon label.
    switch (iconType) {
    case KLiteContentDlg::InformationIcon:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case KLiteContentDlg::WarningIcon:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case KLiteContentDlg::QuestionIcon:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    default:
        return QIcon();
    }
}

} // namespace

KLiteContentDlg::KLiteContentDlg(QWidget* parent, int iconType)
    : QDialog(parent)
{
    buildLayout(iconType);
}

KLiteContentDlg::~KLiteContentDlg() = default;

void KLiteContentDlg::buildLayout(int iconType)
{
    m_icon = new QLabel(this);
    const QIcon icon = standardIcon(style(), iconType);
    // A hidden widget takes no room in the layout, so without an icon the title starts at the left
    // edge.
    m_icon->setVisible(!icon.isNull());
    if (!icon.isNull())
        m_icon->setPixmap(icon.pixmap(scaled(24), scaled(24)));

    m_title = new KLiteLabel(this);
    m_title->setObjectName(QStringLiteral("contentDlgTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    m_text = new KLiteLabel(this);
    m_text->setObjectName(QStringLiteral("contentDlgText"));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(scaled(320));

    m_accept = new QPushButton(this);
    m_accept->setObjectName(QStringLiteral("contentDlgAccept"));
    // Enter presses this button unless another auto-default button has the focus; QDialog passes
    // over it while it is hidden.
    m_accept->setDefault(true);
    m_accept->hide();
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("contentDlgCancel"));
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(scaled(8));
    heading->addWidget(m_icon);
    heading->addWidget(m_title, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(scaled(8));
    // The stretch comes first and takes the spare width, which keeps the buttons at the trailing
    // end.
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(20), scaled(16), scaled(20), scaled(16));
    layout->setSpacing(scaled(12));
    layout->addLayout(heading);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
}

void KLiteContentDlg::setTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

QString KLiteContentDlg::title() const
{
    return m_title->text();
}

void KLiteContentDlg::setContent(const QString& content)
{
    // The caller's text is kept unchanged for content(); only the copy for the label is
    // normalised. "a\r\nb" is shown as "a\nb" but read back as "a\r\nb".
    m_content = content;
    QString shown = content;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_text->setText(shown);
}

void KLiteContentDlg::setButtonText(int buttonType, const QString& text)
{
    QPushButton* target = button(buttonType);
    if (!target)
        return;
    target->setText(text);
    // An empty text hides the button again, so a caller can withdraw a button it showed earlier.
    target->setVisible(!text.isEmpty());
}

QPushButton* KLiteContentDlg::button(int buttonType) const
{
    switch (buttonType) {
    case AcceptButton:
        return m_accept;
    case CancelButton:
        return m_cancel;
    default:
        return nullptr;
    }
}
