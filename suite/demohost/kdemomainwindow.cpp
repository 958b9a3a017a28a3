/*
 * Builds the demo host's main window: a header bar above a stack of two pages, sign-in and files.
 * showSignedIn is the switch between the signed-out and signed-in looks, and the constructor calls
 * it with an empty name to start signed out. The window also watches the whole application for the
 * transfer bubble, a separate top-level widget known here by its class name. When the bubble
 * shows, the event filter announces it on the files page; the shortcut then leads to focusBubble,
 * which moves the keyboard focus there.
 */
#include "demohost/kdemomainwindow.h"

#include "demohost/kdemotexts.h"
#include "demohost/kdisplaytext.h"
#include "demohost/kfilespage.h"
#include "demohost/ksigninpage.h"
#include "demohost/kwindowactions.h"

#include <QApplication>
#include <QEvent>
#include <QShortcut>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// The pages, labels and button are created without a parent. They get one when buildHeader, the
// stack and the layouts take them in, and from then on Qt deletes them along with the window.
KDemoMainWindow::KDemoMainWindow(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_pages(new QStackedWidget)
    , m_signInPage(new KSignInPage)
    , m_filesPage(new KFilesPage)
    , m_accountName(new QLabel)
    , m_avatar(new QLabel)
    , m_signOut(new QPushButton(KDemoTexts::get("Sign out")))
{
    setObjectName(QStringLiteral("demoMainWindow"));
    const QString product = KDemoTexts::get("Cross-account transfer");
    // With the English text, an empty title gives "Cross-account transfer" and the title "Anna"
    // gives "Cross-account transfer — Anna".
    setWindowTitle(title.isEmpty() ? product : product + QStringLiteral(" — ") + title);
    setStyleSheet(styleSheetText());
    resize(960, 640);
    setMinimumSize(720, 480);

    m_pages->addWidget(m_signInPage);
    m_pages->addWidget(m_filesPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(m_pages, 1);
    // The click is only passed on. The window keeps its signed-in look until showSignedIn gets an
    // empty name, so a sign-out the user calls off changes nothing here.
    connect(m_signOut, &QPushButton::clicked, this, &KDemoMainWindow::signOutRequested);
    // Must come after the pages are in the stack, because setCurrentWidget accepts only a widget
    // the stack already holds.
    showSignedIn(QString());

    // The bubble never takes the focus when it pops up; these keys give it the focus on purpose.
    auto* shortcut = new QShortcut(bubbleShortcut(), this);
    // The default context would need this window to be active; with this one the keys also work
    // from the application's other windows.
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (!focusBubble())
            m_filesPage->announceStatus(
                KDemoTexts::get("Nothing is waiting from nearby computers."));
    });
    setAccessibleDescription(
        KDemoTexts::get("Ctrl+Shift+R answers a transfer from a nearby computer."));
    // The bubble is a window of its own, so a filter on this widget alone would miss its Show
    // event. Installed last, since the filter uses m_filesPage as soon as events arrive.
    qApp->installEventFilter(this);
}

QKeySequence KDemoMainWindow::bubbleShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
}

// Returns false when no bubble is visible, which the shortcut turns into a status message instead
// of silence.
bool KDemoMainWindow::focusBubble()
{
    QWidget* bubble = KWindowActions::visiblePanel("KReceiveMsgWidget");
    if (!bubble)
        return false;
    // raise only changes the stacking order; activateWindow is what asks for the keyboard focus.
    bubble->raise();
    bubble->activateWindow();
    return true;
}

// The bubble pops up without the focus, so a screen reader would not notice it: the host says
// it came and how to reach it.
bool KDemoMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Each event of the application's main thread passes here, so the cheap type test goes first.
    // isWidgetType has to precede the cast, and inherits compares the class name at run time.
    if (event->type() == QEvent::Show && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isWindow() && watched->inherits("KReceiveMsgWidget"))
        m_filesPage->announceStatus(
            KDemoTexts::get("A nearby computer is sending you a file. Ctrl+Shift+R answers it."));
    // The base class returns false, so the event still reaches its target; the filter only
    // observes.
    return QWidget::eventFilter(watched, event);
}

KDemoMainWindow::~KDemoMainWindow() = default;

QWidget* KDemoMainWindow::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("headerBar"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* logo = new QLabel(QStringLiteral("⇄"));
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAlignment(Qt::AlignCenter);
    auto* product = new QLabel(KDemoTexts::get("Cross-account transfer"));
    product->setObjectName(QStringLiteral("productName"));
    m_accountName->setObjectName(QStringLiteral("accountName"));
    // Plain text keeps an account name that contains markup from being rendered as rich text; the
    // avatar's letter comes from the same name.
    m_accountName->setTextFormat(Qt::PlainText);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    m_avatar->setTextFormat(Qt::PlainText);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    m_signOut->setCursor(Qt::PointingHandCursor);

    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(10);
    layout->addWidget(logo);
    layout->addWidget(product);
    layout->addStretch(1);
    layout->addWidget(m_avatar);
    layout->addWidget(m_accountName);
    layout->addSpacing(6);
    layout->addWidget(m_signOut);
    return header;
}

// An empty name means signed out. For "anna", if KDisplayText::name leaves it unchanged, the label
// reads "anna" and the avatar "A".
void KDemoMainWindow::showSignedIn(const QString& accountName)
{
    const bool signedIn = !accountName.isEmpty();
    const QString shown = KDisplayText::name(accountName);
    m_accountName->setText(shown);
    m_avatar->setText(signedIn ? shown.left(1).toUpper() : QString());
    m_accountName->setVisible(signedIn);
    m_avatar->setVisible(signedIn);
    m_signOut->setVisible(signedIn);
    // The cast gives both branches a common type; two unrelated page pointers would not compile in
    // one conditional.
    m_pages->setCurrentWidget(signedIn ? static_cast<QWidget*>(m_filesPage) : m_signInPage);
}

QString KDemoMainWindow::styleSheetText()
{
    // Selectors with # match object names set in code, so renaming a widget drops its style
    // without any error. Those with [error="true"] or [primary="true"] match dynamic properties,
    // and a change after the widget is first styled needs a re-polish to show. The avatar is a
    // circle because its radius, 14px, is half its fixed 28px side.
    return QStringLiteral(R"(
QWidget#demoMainWindow, QWidget#documentWindow { background: #f5f7fb; color: #1f2937; }
QWidget#headerBar { background: #ffffff; border-bottom: 1px solid #e5e9f0; }
QLabel#logo { background: #2b6cd9; color: white; border-radius: 8px; min-width: 30px;
    min-height: 30px; max-width: 30px; max-height: 30px; font-size: 17px; font-weight: bold; }
QLabel#productName { font-size: 16px; font-weight: 600; color: #111827; }
QLabel#accountName { font-size: 13px; color: #374151; }
QLabel#avatar { background: #e0e9fb; color: #2b6cd9; border-radius: 14px; min-width: 28px;
    min-height: 28px; max-width: 28px; max-height: 28px; font-weight: bold; }
QFrame#signInCard { background: #ffffff; border: 1px solid #e5e9f0; border-radius: 12px; }
QLabel#signInTitle { font-size: 20px; font-weight: 600; color: #111827; }
QLabel#mutedText { color: #6b7280; }
QLabel#errorText { color: #d93b3b; }
QLabel#emptyTitle { font-size: 16px; font-weight: 600; color: #374151; }
QLabel#sectionTitle { font-size: 14px; font-weight: 600; color: #374151; padding: 2px 0 6px 0; }
QLabel#documentTitle { font-size: 17px; font-weight: 600; color: #111827; }
QLabel#hashValue { font-family: monospace; color: #374151; }
QLabel#statusText { color: #6b7280; }
QLabel#statusText[error="true"] { color: #d93b3b; }
QLineEdit { background: #ffffff; border: 1px solid #cfd6e1; border-radius: 6px; padding: 7px 10px;
    selection-background-color: #2b6cd9; }
QLineEdit:focus { border-color: #2b6cd9; }
QPushButton { background: #ffffff; border: 1px solid #cfd6e1; border-radius: 6px;
    padding: 6px 14px; min-height: 18px; color: #1f2937; }
QPushButton:hover { background: #f0f4fa; }
QPushButton:disabled { color: #9ca3af; background: #f3f4f6; border-color: #e5e7eb; }
QPushButton#signInButton, QPushButton[primary="true"] { background: #2b6cd9; color: white;
    border: 1px solid #2b6cd9; font-weight: 600; }
QPushButton#signInButton:hover, QPushButton[primary="true"]:hover { background: #245dbd; }
QPushButton#signInButton:disabled, QPushButton[primary="true"]:disabled { background: #a9c1ee;
    border-color: #a9c1ee; color: white; }
QPushButton#signInButton { padding: 8px 14px; min-height: 20px; }
QPushButton#signOutButton { padding: 5px 12px; }
QTabWidget::pane { border: none; }
QTabBar { qproperty-drawBase: 0; font-weight: 600; }
QTabBar::tab { background: transparent; padding: 8px 16px; margin-right: 4px; color: #6b7280;
    border: none; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: #2b6cd9; border-bottom: 2px solid #2b6cd9; }
QTabBar::tab:hover { color: #1f2937; }
QTableWidget { background: #ffffff; border: 1px solid #e5e9f0; border-radius: 8px;
    selection-background-color: #e0e9fb; selection-color: #111827; outline: 0; }
QTableWidget::item { padding: 0 8px; border-bottom: 1px solid #f0f2f6; }
QHeaderView::section { background: #ffffff; color: #6b7280; border: none;
    border-bottom: 1px solid #e5e9f0; padding: 8px; font-weight: 600; }
QPlainTextEdit#preview { background: #ffffff; border: 1px solid #e5e9f0; border-radius: 8px;
    padding: 8px; font-family: monospace; }
)");
}
