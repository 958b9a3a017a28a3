/*
 * Shows one downloaded file in a window of its own. The constructor reads at most the first 64
 * KiB, textPreview() decides whether those bytes are text, and build() lays out the facts, the
 * preview or a notice, and the two buttons. The hash is displayed as it was handed in and is not
 * computed here. Colours and fonts come from rules matching the object names in
 * KDemoMainWindow::styleSheetText(), as this class sets no style sheet itself.
 */
#include "demohost/kdocumentwindow.h"

#include "demohost/kdemotexts.h"
#include "demohost/kfiletypeicon.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// File names and paths may look like markup, so the label is fixed to plain text. The text can be
// selected with the mouse so that a hash or path can be copied.
QLabel* plainLabel(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

KDocumentWindow::KDocumentWindow(
    const QString& fileId, const QString& path, const QString& sha256, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_fileId(fileId)
    , m_path(path)
    , m_sha256(sha256)
{
    setObjectName(QStringLiteral("documentWindow"));
    // Closing the window deletes it, so it must be created with new, and a raw pointer kept
    // elsewhere dangles once the user closes it.
    setAttribute(Qt::WA_DeleteOnClose);
    QFile file(path);
    // Stays empty when the file cannot be opened. The window is still built, with the notice in
    // place of a preview.
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(maxPreviewBytes);
    build(QFileInfo(path).size(), textPreview(head));
}

KDocumentWindow::~KDocumentWindow() = default;

QString KDocumentWindow::textPreview(const QByteArray& head)
{
    // A NUL byte is taken as a sign of binary content. An empty head gives an empty result too, so
    // an empty file gets the same notice as a binary one.
    if (head.isEmpty() || head.contains('\0'))
        return {};
    // With a state passed in, the codec counts the bytes of an unfinished last character in
    // remainingChars, and malformed ones in invalidChars. If the read ends after the first byte of
    // the two-byte "é", invalidChars stays 0.
    QTextCodec::ConverterState state;
    const QString text
        = QTextCodec::codecForName("UTF-8")->toUnicode(head.constData(), head.size(), &state);
    // A cut in the middle of a character at the end is no sign of binary content.
    if (state.invalidChars > 0)
        return {};
    // Valid UTF-8 can still hold control characters. Tabs and line ends are normal in text, but
    // one escape character (U+001B), for instance, is enough to refuse the preview.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\r')
            && c != QLatin1Char('\t'))
            return {};
    }
    return text;
}

void KDocumentWindow::build(qint64 size, const QString& preview)
{
    const QString name = QFileInfo(m_path).fileName();
    // "[*]" in a title is Qt's placeholder for the modified mark; "[*][*]" shows it as written.
    setWindowTitle(QString(name).replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
    resize(640, 480);

    auto* icon = new QLabel;
    icon->setPixmap(KFileTypeIcon::forName(name).pixmap(48, 48));
    auto* title = plainLabel(name, QStringLiteral("documentTitle"));
    title->setWordWrap(true);
    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(16);
    facts->setVerticalSpacing(4);
    // The row number is read before the widgets are added, so each call lands below the one before
    // it.
    const auto addFact = [facts](const QString& key, QLabel* value) {
        const int row = facts->rowCount();
        auto* keyLabel = plainLabel(key, QStringLiteral("mutedText"));
        facts->addWidget(keyLabel, row, 0, Qt::AlignTop);
        value->setWordWrap(true);
        facts->addWidget(value, row, 1);
    };
    // Below 1024 the readable size is already exact, as in "3 B". Above that the byte count is
    // added: 12700 gives "12.4 KB (12700 bytes)".
    addFact(KDemoTexts::get("Size"),
        plainLabel(size < 1024 ? KDemoTexts::humanSize(size)
                               : KDemoTexts::humanSize(size) + QStringLiteral(" (")
                    + KDemoTexts::get("%1 bytes").arg(size) + QLatin1Char(')'),
            QStringLiteral("factValue")));
    addFact(KDemoTexts::get("SHA-256"), plainLabel(m_sha256, QStringLiteral("hashValue")));
    addFact(KDemoTexts::get("Saved at"), plainLabel(m_path, QStringLiteral("factValue")));
    facts->setColumnStretch(1, 1);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(14);
    heading->addWidget(icon, 0, Qt::AlignTop);
    auto* headingText = new QVBoxLayout;
    headingText->addWidget(title);
    headingText->addLayout(facts);
    heading->addLayout(headingText, 1);

    QWidget* body;
    if (preview.isEmpty()) {
        auto* none = new QLabel(KDemoTexts::get("No preview for this kind of file."));
        none->setObjectName(QStringLiteral("emptyTitle"));
        none->setAlignment(Qt::AlignCenter);
        body = none;
    } else {
        auto* text = new QPlainTextEdit(preview);
        text->setObjectName(QStringLiteral("preview"));
        text->setReadOnly(true);
        body = text;
    }

    auto* openButton = new QPushButton(KDemoTexts::get("Open with the system"));
    openButton->setProperty("primary", true);
    auto* folderButton = new QPushButton(KDemoTexts::get("Show in folder"));
    // fromLocalFile() encodes characters such as "#" and "%" that would otherwise be read as URL
    // syntax. Passing this as the context ends the connection when the window is deleted.
    connect(openButton, &QPushButton::clicked, this,
        [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_path)); });
    connect(folderButton, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_path).absolutePath()));
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(folderButton);
    buttons->addWidget(openButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    layout->addLayout(heading);
    layout->addWidget(body, 1);
    layout->addLayout(buttons);
}
