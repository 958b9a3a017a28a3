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

// The look of the host's message dialogs: a white window, the host's text colours and font,
// and the blue accepting button of its pages beside a plain cancelling one.
QString dialogStyle()
{
    const auto px = [](double designPixels) -> QString {
        return QString::number(KLiteStyle::dpiScaled(designPixels), 'g', 6) + QLatin1String("px");
    };
    return QStringLiteral(
        "KLiteContentDlg { background:#FFFFFF; }"
        "QLabel { background:transparent; font-family:Microsoft YaHei; border:none; }"
        "QLabel#contentDlgTitle { font-size:%1; font-weight:bold; color:#0D0D0D; }"
        "QLabel#contentDlgText { font-size:%2; color:#6D7582; }"
        "QPushButton { font-family:Microsoft YaHei; font-size:%2; border-radius:%3;"
        " min-width:%4; min-height:%5; padding:0 %6; }"
        "QPushButton#contentDlgAccept { background:#417FF9; color:#FFFFFF; border:none; }"
        "QPushButton#contentDlgAccept:hover { background:#608DFA; }"
        "QPushButton#contentDlgAccept:pressed { background:#1F72F1; }"
        "QPushButton#contentDlgCancel { background:#FFFFFF; color:#0D0D0D;"
        " border:1px solid #D7D9DE; }"
        "QPushButton#contentDlgCancel:hover { background:#F5F6F7; }"
        "QPushButton#contentDlgCancel:pressed { background:#EBECEE; }")
        .arg(px(14), px(13), px(2), px(80), px(32), px(12));
}

} // namespace

KLiteContentDlg::KLiteContentDlg(QWidget* parent, int iconType)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("liteContentDlg"));
    // A dialog paints its background only when asked to; the style sheet's white needs it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(dialogStyle());
    buildLayout(iconType);
}

KLiteContentDlg::~KLiteContentDlg() = default;

void KLiteContentDlg::buildLayout(int iconType)
{
    m_icon = new QLabel(this);
    const QIcon icon = standardIcon(style(), iconType);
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
    m_accept->setDefault(true);
    m_accept->setCursor(Qt::PointingHandCursor);
    m_accept->hide();
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("contentDlgCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(scaled(8));
    heading->addWidget(m_icon);
    heading->addWidget(m_title, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(scaled(8));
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
