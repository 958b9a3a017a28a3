/*
 * Turns the device names of waiting transfers into a yes-or-no question and its answer. The names
 * pass through one helper that isolates them, drops repeats and shortens the list, and textsFor
 * sets the result into Chinese or English sentences without showing anything. Last, ask puts those
 * texts into a modal box and reduces the pressed button to a bool.
 */
#include "demohost/ksignoutquestion.h"

#include "demohost/kdemotexts.h"
#include "demohost/kdisplaytext.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// At most this many names are spelled out; the count says the rest.
constexpr int kNamesShown = 3;

bool chinese()
{
    return KDemoTexts::language() == QLatin1String("zh_CN");
}

QString nameList(const QStringList& names, const QString& separator)
{
    // Repeats are dropped here but still count as transfers in the sentence: A, B, A, C, D gives 5
    // files and the names A, B, C with an ellipsis.
    QStringList shown;
    for (const QString& name : names) {
        const QString isolated = KDisplayText::isolated(name);
        if (!shown.contains(isolated))
            shown.append(isolated);
    }
    // Tested before the list is shortened, since afterwards it can never exceed the limit.
    const bool cut = shown.size() > kNamesShown;
    shown = shown.mid(0, kNamesShown);
    return shown.join(separator) + (cut ? QStringLiteral("\u2026") : QString());
}

} // namespace

KSignOutQuestion::Texts KSignOutQuestion::textsFor(const QStringList& deviceNames)
{
    Texts texts;
    const int count = int(deviceNames.size());
    if (chinese()) {
        texts.title = QStringLiteral("退出登录？");
        const QString names = nameList(deviceNames, QStringLiteral("、"));
        // The names are filled in last, so a "%1" or "%2" inside a device name is not taken for a
        // placeholder.
        texts.text = count == 1
            ? QStringLiteral(
                "发送到 %1 的文件仍在等待对方接收。退出登录会撤回它，对方会立即收到通知。")
                  .arg(names)
            : QStringLiteral(
                "仍有 %1 个文件在等待对方接收（%2）。退出登录会全部撤回，对方会立即收到通知。")
                  .arg(count)
                  .arg(names);
        texts.signOut = QStringLiteral("退出登录");
        texts.stay = QStringLiteral("保持登录");
        return texts;
    }
    texts.title = QStringLiteral("Sign out?");
    const QString names = nameList(deviceNames, QStringLiteral(", "));
    // One arg call fills both places of %1 in the singular sentence.
    texts.text = count == 1
        ? QStringLiteral(
            "A file you sent to %1 is still waiting to be taken. Signing out withdraws "
            "it, and %1 is told at once.")
              .arg(names)
        : QStringLiteral("%1 files you sent are still waiting to be taken (%2). Signing out "
                         "withdraws them all, and each computer is told at once.")
              .arg(count)
              .arg(names);
    texts.signOut = QStringLiteral("Sign out");
    texts.stay = QStringLiteral("Stay signed in");
    return texts;
}

bool KSignOutQuestion::ask(QWidget* parent, const QStringList& deviceNames)
{
    const Texts texts = textsFor(deviceNames);
    QMessageBox box(QMessageBox::Warning, texts.title, texts.text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("signOutQuestion"));
    // Device names may hold markup, which must show as typed.
    box.setTextFormat(Qt::PlainText);
    QPushButton* signOut = box.addButton(texts.signOut, QMessageBox::DestructiveRole);
    signOut->setObjectName(QStringLiteral("signOutConfirm"));
    QPushButton* stay = box.addButton(texts.stay, QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("signOutStay"));
    box.setDefaultButton(stay);
    // Escape or closing the box counts as staying, like Enter on the default button.
    box.setEscapeButton(stay);
    box.exec();
    return box.clickedButton() == signOut;
}
