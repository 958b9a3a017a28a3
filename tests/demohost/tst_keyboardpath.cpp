// The demo host without a mouse: Tab reaches the file list, the arrows pick a file, the send
// button takes it; the host says when the module's bubble came and its shortcut hands the
// bubble the keyboard.
#include "demohost/kcloudrecords.h"
#include "demohost/kdemomainwindow.h"
#include "demohost/kfilespage.h"
#include "support/waituntil.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Stands in for the module's bubble: the host knows it only by its class name.
class KReceiveMsgWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KReceiveMsgWidget)
public:
    KReceiveMsgWidget()
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        resize(200, 100);
    }
};

namespace {

constexpr int kMaxTabs = 40;

class KeyboardPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window = std::make_unique<KDemoMainWindow>(QStringLiteral("keys"));
        m_window->showSignedIn(QStringLiteral("alice"));
        m_window->filesPage()->setFiles({ file(1, "a.docx"), file(2, "b.xlsx"), file(3, "c.pdf") });
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(waitUntil([this] { return m_window->isActiveWindow(); }));
    }

    static KCloudFile file(qint64 id, const char* name)
    {
        KCloudFile result;
        result.id = id;
        result.fname = QString::fromLatin1(name);
        result.fsize = 1024;
        return result;
    }

    // Presses Tab until the widget has the focus; false when a round of the chain never reached
    // it.
    bool tabTo(QWidget* target)
    {
        for (int i = 0; i < kMaxTabs && QApplication::focusWidget() != target; ++i) {
            QWidget* from
                = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
            QTest::keyClick(from, Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    }

    QString status() const
    {
        return m_window->findChild<QLabel*>(QStringLiteral("statusText"))->text();
    }

    std::unique_ptr<KDemoMainWindow> m_window;
};

TEST_F(KeyboardPath, TabReachesTheFileListArrowsPickAFileAndSendTakesIt)
{
    auto* table = m_window->findChild<QTableWidget*>(QStringLiteral("filesTable"));
    auto* send = m_window->findChild<QPushButton*>(QStringLiteral("sendButton"));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->isEnabled());

    ASSERT_TRUE(tabTo(table)) << "Tab never reaches the file list";
    ASSERT_TRUE(m_window->filesPage()->selectedFile().has_value())
        << "the list reached with Tab shows a file picked";
    EXPECT_EQ(m_window->filesPage()->selectedFile()->id, 1);
    EXPECT_FALSE(table->accessibleName().isEmpty());

    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_TRUE(m_window->filesPage()->selectedFile().has_value());
    EXPECT_EQ(m_window->filesPage()->selectedFile()->id, 2);
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(m_window->filesPage()->selectedFile()->id, 1);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_TRUE(send->isEnabled());

    QList<qint64> sent;
    QObject::connect(m_window->filesPage(), &KFilesPage::sendRequested,
        [&sent](const KCloudFile& chosen) { sent.append(chosen.id); });
    ASSERT_TRUE(tabTo(send)) << "Tab leaves the list for the send button";
    QTest::keyClick(send, Qt::Key_Space);
    EXPECT_EQ(sent, QList<qint64> { 2 });
}

TEST_F(KeyboardPath, ShortcutGivesTheBubbleTheKeyboardAndTheHostSaysItCame)
{
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m_window->isActiveWindow());
    EXPECT_EQ(status(), QStringLiteral("Nothing is waiting from nearby computers."));

    KReceiveMsgWidget bubble;
    bubble.show();
    // The offscreen platform activates every window it shows; the user is back at work.
    m_window->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return m_window->isActiveWindow(); }));
    EXPECT_EQ(status(),
        QStringLiteral("A nearby computer is sending you a file. Ctrl+Shift+R answers it."))
        << "the host says the bubble came and how to reach it";

    EXPECT_EQ(KDemoMainWindow::bubbleShortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return bubble.isActiveWindow(); }))
        << "the shortcut gave the bubble the keyboard";
}

} // namespace

#include "tst_keyboardpath.moc"
