#include "kendtoendtest.h"
#include "support/waituntil.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

// A file handed over by two people who use the keyboard alone, in each language the hosts
// speak: keys go to the real windows through each computer's X server, as its keyboard's would;
// the pages are only read. On the sender: Tab to the file list, the arrows to the file, the host's
// send button, then Tab through the panel to the receiver's Send and Enter. On the receiver: the
// host's shortcut brings the bubble forward with its newest Accept focused, and Enter accepts.
namespace {

struct KLanguageCase
{
    const char* name;
    const char* language;
    const char* pageLanguage; // the page's <html lang>
    bool cjk; // whether the page's own texts are written in Chinese characters
};

void PrintTo(const KLanguageCase& param, std::ostream* out)
{
    *out << param.name;
}

const KLanguageCase kLanguages[] = {
    { "English", "en_US", "en", false },
    { "SimplifiedChinese", "zh_CN", "zh-CN", true },
};

// The Tab stops of a new host window up to its file list: sign out (where the focus starts), the
// tabs, upload, refresh and the list; the send button takes no stop while no file is picked.
constexpr int kTabsToFileList = 4;
// Enough to go round the panel's or the bubble's page once.
constexpr int kMaxTabs = 30;

class KeyboardTransfer : public KEndToEndTest, public ::testing::WithParamInterface<KLanguageCase>
{
protected:
    QString language() const override { return QString::fromLatin1(GetParam().language); }

    // The page speaks the host's language: its <html lang> and, in Chinese, its own texts.
    void expectPageLanguage(
        KEndToEndWorld::Computer& computer, const QString& window, const QString& textScript)
    {
        EXPECT_EQ(computer.control->eval(window, QStringLiteral("document.documentElement.lang")),
            QJsonValue(QString::fromLatin1(GetParam().pageLanguage)))
            << window.toStdString() << " of computer " << computer.label.toStdString();
        const QString text = computer.control->eval(window, textScript).toString();
        const bool cjk = text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
        EXPECT_EQ(cjk, GetParam().cjk)
            << window.toStdString() << " shows \"" << text.toStdString() << "\"";
    }

    bool senderPicksTheFileWithTheKeyboard();
    bool senderSwitchesDiscoveryOnWithTheKeyboard();
    bool senderSendsWithTheKeyboard();
    bool receiverAcceptsWithTheKeyboard();
};

bool KeyboardTransfer::senderPicksTheFileWithTheKeyboard()
{
    const QJsonArray files = sender().control->state().value(QLatin1String("files")).toArray();
    int index = -1;
    for (int i = 0; i < files.size() && index < 0; ++i) {
        if (files.at(i).toObject().value(QLatin1String("fname")).toString() == kDocument)
            index = i;
    }
    if (index < 0)
        return fail(QStringLiteral("A's account does not list the file"));
    QStringList keys;
    for (int tab = 0; tab < kTabsToFileList; ++tab)
        keys << QStringLiteral("Tab");
    keys << QStringLiteral("Home");
    for (int down = 0; down < index; ++down)
        keys << QStringLiteral("Down");
    // Back from the list to the send button (it takes a stop now that a file is picked).
    keys << QStringLiteral("shift+Tab") << QStringLiteral("space");
    if (!pressKeys(sender(), keys))
        return false;
    const bool open = waitUntil(
        [this] {
            return inShare(QStringLiteral("(function () { var f = "
                                          "document.querySelector('#fileName'); return f ? "
                                          "f.textContent : ''; })()"))
                == QJsonValue(kDocument);
        },
        kStepTimeoutMs);
    return open || fail(QStringLiteral("the keys did not open the panel for the file"));
}

bool KeyboardTransfer::senderSwitchesDiscoveryOnWithTheKeyboard()
{
    const QString isOn = QStringLiteral(
        "document.querySelector('#discoverySwitch').getAttribute('aria-checked') === 'true'");
    if (inShare(isOn).toBool())
        return true;
    if (!pressUntilFocused(sender(), QStringLiteral("share"), QStringLiteral("Tab"),
            QStringLiteral("e.id === 'discoverySwitch'"), kMaxTabs))
        return fail(QStringLiteral("Tab does not reach the discovery switch"));
    if (!pressKeys(sender(), { QStringLiteral("space") }))
        return false;
    // The first time the host asks for consent; Enter gives it.
    if (waitUntil([&] { return inShare(isOn).toBool(); }, 10000))
        return true;
    if (!pressKeys(sender(), { QStringLiteral("Return") }))
        return false;
    return waitUntil([&] { return inShare(isOn).toBool(); }, kStepTimeoutMs)
        || fail(QStringLiteral("discovery did not switch on from the keyboard"));
}

bool KeyboardTransfer::senderSendsWithTheKeyboard()
{
    if (!pressUntilFocused(sender(), QStringLiteral("share"), QStringLiteral("Tab"),
            QStringLiteral("e.classList.contains('send') && e.closest('.device') === %1")
                .arg(receiverRow()),
            kMaxTabs))
        return fail(QStringLiteral("Tab does not reach Send on the receiver's row"));
    if (!pressKeys(sender(), { QStringLiteral("Return") }))
        return false;
    return waitUntil(
               [&] {
                   const QString state = walk().senderState();
                   return !state.isEmpty() && state != QLatin1String("idle");
               },
               kStepTimeoutMs)
        || fail(QStringLiteral("Enter on Send sent no request"));
}

bool KeyboardTransfer::receiverAcceptsWithTheKeyboard()
{
    // The keys go where the receiver is working: its main window (given the keyboard as a window
    // manager gives it to the window a person brings forward; the screens run none).
    QString error;
    if (!receiver().input->focusWindow(QStringLiteral("Computer B"), &error))
        return fail(error);
    if (!pressKeys(receiver(), { QStringLiteral("ctrl+shift+r") }))
        return false;
    const QString acceptFocused = QStringLiteral(
        "(function () { var e = document.activeElement; var c = document.querySelector('.task');"
        " return document.hasFocus() && !!c && !!e && e.classList.contains('accept')"
        " && c.contains(e); })()");
    if (!waitUntil([&] { return inBubble(acceptFocused).toBool(); }, kStepTimeoutMs))
        return fail(QStringLiteral(
            "Ctrl+Shift+R did not give the bubble the focus on the newest request's Accept"));
    if (!pressKeys(receiver(), { QStringLiteral("Return") }))
        return false;
    return walk().waitReceiverState(QStringLiteral("received"))
        || fail(QStringLiteral("Enter on Accept did not bring the file: ") + walk().lastError());
}

TEST_P(KeyboardTransfer, TwoPeopleHandAFileOverWithTheKeyboardAlone)
{
    // Both start their programs afresh: the focus starts where a new window puts it, and no file
    // is picked yet.
    QString error;
    ASSERT_TRUE(world().restartHosts(&error)) << error.toStdString();
    makeWalk();
    ASSERT_TRUE(walk().waitSignedIn()) << walk().lastError().toStdString();
    const int copiesBefore = receivedCopies();
    ASSERT_GE(copiesBefore, 0) << "B's host lists its files";
    ASSERT_TRUE(walk().step(
        QStringLiteral("A's window has the keyboard"),
        [&] {
            return sender().input->focusWindow(QStringLiteral("Computer A"), &error) || fail(error);
        },
        QStringLiteral("keyboard-start")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A tabs to the file list, picks the file with the arrows and opens "
                       "sending with the keyboard"),
        [&] { return senderPicksTheFileWithTheKeyboard(); }, QStringLiteral("keyboard-panel")))
        << why();
    expectPageLanguage(sender(), QStringLiteral("share"),
        QStringLiteral("document.querySelector('#discoverySwitch').closest('label, div, "
                       "section').textContent"));
    ASSERT_TRUE(walk().step(
        QStringLiteral("A switches discovery on with the keyboard"),
        [&] { return senderSwitchesDiscoveryOnWithTheKeyboard(); },
        QStringLiteral("keyboard-discovery")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A finds B"), [&] { return walk().waitForReceiver(); },
        QStringLiteral("keyboard-device-found")))
        << walk().lastError().toStdString();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A tabs to B's Send and presses Enter"),
        [&] { return senderSendsWithTheKeyboard(); }, QStringLiteral("keyboard-sent")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("B sees the request"), [&] { return walk().waitRequest(); },
        QStringLiteral("keyboard-request")))
        << walk().lastError().toStdString();
    expectPageLanguage(receiver(), QStringLiteral("bubble"),
        QStringLiteral("document.querySelector('.task').textContent"));
    ASSERT_TRUE(walk().step(
        QStringLiteral("B brings the bubble forward with Ctrl+Shift+R and accepts with Enter"),
        [&] { return receiverAcceptsWithTheKeyboard(); }, QStringLiteral("keyboard-received")))
        << why();
    ASSERT_TRUE(walk().step(
        QStringLiteral("A sees the file was received"),
        [&] { return walk().waitSenderState(QStringLiteral("finished")); },
        QStringLiteral("keyboard-finished")))
        << walk().lastError().toStdString();
    EXPECT_EQ(receivedCopies(), copiesBefore + 1) << "the copy is in B's account";
    expectPageLanguage(sender(), QStringLiteral("share"),
        QStringLiteral("(function () { var r = %1; return r ? r.textContent : ''; })()")
            .arg(receiverRow()));
    expectPageLanguage(receiver(), QStringLiteral("bubble"),
        QStringLiteral("document.querySelector('.task').textContent"));
}

INSTANTIATE_TEST_SUITE_P(Languages, KeyboardTransfer, ::testing::ValuesIn(kLanguages),
    [](const ::testing::TestParamInfo<KLanguageCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
