/*
 * Drives two demo hosts through a file transfer by polling and clicking in their pages. Small
 * scripts built here find the row or card of the other computer by its device name, and
 * KDemoControl::eval() runs them in the "share" window of the sender or the "bubble" window of the
 * receiver. Actions click and waits poll until a state shows; a failure leaves its reason in
 * m_error and returns false. runWholeTransfer() chains these through step(), which numbers, prints
 * and photographs them. The calls depend on the page state left by earlier ones, so their order
 * matters.
 */
#include "kwalkthrough.h"

#include "kdemocontrol.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThread>

namespace {

// The pause between two looks at a condition. A state that comes and goes within it can be missed.
constexpr int kPollMs = 200;

// The file is fed to the hash from the device rather than loaded whole by this function. When
// opening or reading fails, the returned text is still a valid-looking hash of whatever was read,
// so the caller has to look at ok first.
QByteArray sha256Of(const QString& path, bool* ok)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *ok = file.open(QIODevice::ReadOnly) && hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

// The control pointers inside the two computers are borrowed: nothing here deletes them or tests
// them for null, so they must be set and outlive this object. An empty printer is allowed and
// silences the output.
KWalkthrough::KWalkthrough(Computer sender, Computer receiver, Printer print)
    : m_sender(std::move(sender))
    , m_receiver(std::move(receiver))
    , m_print(std::move(print))
{ }

QString KWalkthrough::quoted(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c.unicode() < 0x20
            || c == QChar(0x2028) || c == QChar(0x2029) || c == QLatin1Char('<'))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

// Returns false so that callers can write "return done || fail(...)". A later failure replaces the
// text, and success does not clear it, so m_error means something only after a false result.
bool KWalkthrough::fail(const QString& why)
{
    m_error = why;
    return false;
}

bool KWalkthrough::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // A negative timeout selects m_stepTimeoutMs. The condition runs at least once, even with a
    // timeout of 0, and the time it takes itself counts: one that blocks on a slow host can carry
    // the wait past its deadline.
    QDeadlineTimer deadline(timeoutMs < 0 ? m_stepTimeoutMs : timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// Drops the error on purpose of polling: an undefined value turns into false or an empty string in
// the callers, so a page that is not there yet looks like one that is not ready yet.
QJsonValue KWalkthrough::inPage(KDemoControl* control, const QString& window, const QString& script)
{
    return control->eval(window, script);
}

bool KWalkthrough::clickInPage(
    KDemoControl* control, const QString& window, const QString& selectorScript)
{
    // selectorScript is pasted in as code and must be a single expression that gives an element or
    // null. A missing or disabled element yields false without a click, so true means that click()
    // was called, not that the page has reacted.
    const QString script = QStringLiteral("(function () { var e = %1; if (!e || e.disabled) return "
                                          "false; e.click(); return true; })()")
                               .arg(selectorScript);
    return inPage(control, window, script).toBool();
}

// Reports only whether the host accepted the command; the reason for a refusal is dropped, since
// switchDiscoveryOn() uses this to try buttons that may not be there.
bool KWalkthrough::clickButton(KDemoControl* control, const QString& text)
{
    return control->command({ { QStringLiteral("cmd"), QStringLiteral("clickButton") },
        { QStringLiteral("text"), text } });
}

// Returns the text of an expression, not an element; callers paste it into larger scripts, so the
// row is looked up afresh on each run. The name must match exactly, and the first match wins. A
// device name holding "%1" stays intact, because arg() replaces markers only in its own template
// and not in the text it inserts.
QString KWalkthrough::senderRow() const
{
    return QStringLiteral("(function () { var rows = document.querySelectorAll('#devices .device');"
                          " for (var i = 0; i < rows.length; i++) {"
                          " var n = rows[i].querySelector('.device-name');"
                          " if (n && n.textContent === %1) return rows[i]; }"
                          " return null; })()")
        .arg(quoted(m_receiver.deviceName));
}

// With the newest card first, the first match is the latest transfer from this sender, and older
// cards from the same sender are passed over.
QString KWalkthrough::receiverCard() const
{
    // The bubble lists the newest card first.
    return QStringLiteral("(function () { var cards = document.querySelectorAll('.task');"
                          " for (var i = 0; i < cards.length; i++) {"
                          " var n = cards[i].querySelector('.device-name');"
                          " if (n && n.textContent === %1) return cards[i]; }"
                          " return null; })()")
        .arg(quoted(m_sender.deviceName));
}

bool KWalkthrough::waitSignedIn()
{
    // The computers are awaited one after the other, each with a full step timeout: at the default
    // of 60000 ms this can take about two minutes.
    for (const Computer* computer : { &m_sender, &m_receiver }) {
        KDemoControl* control = computer->control;
        if (!waitFor(
                [control] { return control->state().value(QLatin1String("signedIn")).toBool(); },
                -1))
            return fail(QStringLiteral("computer %1 did not sign in").arg(computer->label));
    }
    return true;
}

bool KWalkthrough::openPanel(const QString& fileName)
{
    KDemoControl* control = m_sender.control;
    QString error;
    // A refusal by the host ends the step at once; only the drawing of the page is polled for.
    if (!control->command({ { QStringLiteral("cmd"), QStringLiteral("sendFile") },
                              { QStringLiteral("name"), fileName } },
            &error))
        return fail(QStringLiteral("the file %1 cannot be sent: %2").arg(fileName, error));
    // The page has drawn once it shows its switch.
    const bool ready = waitFor(
        [this, control] {
            return inPage(control, QStringLiteral("share"),
                QStringLiteral("document.querySelector('#discoverySwitch') !== null"))
                .toBool();
        },
        -1);
    return ready || fail(QStringLiteral("the search panel did not show its page"));
}

bool KWalkthrough::switchDiscoveryOn()
{
    KDemoControl* control = m_sender.control;
    const QString isOn
        = QStringLiteral("document.querySelector('#discoverySwitch').getAttribute('aria-checked')");
    // A switch that is already on is left alone, so the step can be repeated without clicking it
    // again.
    if (inPage(control, QStringLiteral("share"), isOn).toString() == QLatin1String("true"))
        return true;
    if (!clickInPage(control, QStringLiteral("share"),
            QStringLiteral("document.querySelector('#discoverySwitch')")))
        return fail(QStringLiteral("the discovery switch cannot be clicked"));
    // The first time, the host asks for consent in a dialog of its own.
    const bool on = waitFor(
        [&] {
            // The state is read before the buttons are tried, so no button is pressed once
            // discovery is on. With no dialog open, both clicks are simply refused. The effect of
            // a click shows in the next round, which is why this one returns false either way.
            if (inPage(control, QStringLiteral("share"), isOn).toString() == QLatin1String("true"))
                return true;
            // The accepting button, in each language the module speaks.
            if (!clickButton(control, QStringLiteral("OK")))
                clickButton(control, QStringLiteral("\u786e\u5b9a"));
            return false;
        },
        -1);
    return on || fail(QStringLiteral("discovery did not switch on"));
}

bool KWalkthrough::waitForReceiver()
{
    const bool found = waitFor(
        [this] {
            // The comparison makes the script return a boolean, which travels as JSON; a page
            // element would not.
            return inPage(m_sender.control, QStringLiteral("share"),
                senderRow() + QStringLiteral(" !== null"))
                .toBool();
        },
        -1);
    return found || fail(QStringLiteral("the sender does not list %1").arg(m_receiver.deviceName));
}

bool KWalkthrough::send()
{
    // The inner script gives null when the row or its button is missing, and clickInPage() turns
    // that into false. It clicks once without waiting, so waitForReceiver() should have succeeded
    // before.
    if (!clickInPage(m_sender.control, QStringLiteral("share"),
            QStringLiteral("(function () { var r = %1; return r && r.querySelector('.send'); })()")
                .arg(senderRow())))
        return fail(QStringLiteral("the send button cannot be clicked"));
    const bool left = waitFor(
        [this] {
            // An empty state means no row or no answer, and "idle" means nothing has happened yet;
            // both keep the wait going. Any other state counts as having left, even "failed" or
            // "rejected", so a caller that cares about the outcome has to wait for it separately.
            const QString state = senderState();
            return !state.isEmpty() && state != QLatin1String("idle");
        },
        -1);
    return left || fail(QStringLiteral("the request did not leave"));
}

bool KWalkthrough::cancel()
{
    if (!clickInPage(m_sender.control, QStringLiteral("share"),
            QStringLiteral(
                "(function () { var r = %1; return r && r.querySelector('.cancel'); })()")
                .arg(senderRow())))
        return fail(QStringLiteral("the cancel button cannot be clicked"));
    // The click alone is not enough: a row that ends as "finished" instead makes this time out and
    // fail.
    return waitSenderState(QStringLiteral("cancelled"));
}

QString KWalkthrough::senderState()
{
    // The state is the row's data-state attribute. An empty string stands for a missing row as
    // well as for a page that did not answer.
    return inPage(m_sender.control, QStringLiteral("share"),
        QStringLiteral("(function () { var r = %1; return r ? r.dataset.state : ''; })()")
            .arg(senderRow()))
        .toString();
}

bool KWalkthrough::waitSenderState(const QString& state, int timeoutMs)
{
    // The comparison is exact, so a row that has already moved on from the wanted state does not
    // satisfy it. The message reads the row again and may therefore show a newer state than the
    // last poll saw.
    return waitFor([this, &state] { return senderState() == state; }, timeoutMs)
        || fail(QStringLiteral("the sender's row is \"%1\", not \"%2\"").arg(senderState(), state));
}

bool KWalkthrough::waitRequest()
{
    return waitReceiverState(QStringLiteral("request"));
}

// Returns as soon as the click is made. The transfer goes on afterwards, so runWholeTransfer()
// follows this with a wait for "received".
bool KWalkthrough::accept()
{
    if (!clickInPage(m_receiver.control, QStringLiteral("bubble"),
            QStringLiteral(
                "(function () { var c = %1; return c && c.querySelector('.accept'); })()")
                .arg(receiverCard())))
        return fail(QStringLiteral("the accept button cannot be clicked"));
    return true;
}

// Like accept(), only clicks; whether the decline took effect has to be checked with
// waitReceiverState() or waitSenderState().
bool KWalkthrough::reject()
{
    if (!clickInPage(m_receiver.control, QStringLiteral("bubble"),
            QStringLiteral(
                "(function () { var c = %1; return c && c.querySelector('.reject'); })()")
                .arg(receiverCard())))
        return fail(QStringLiteral("the decline button cannot be clicked"));
    return true;
}

QString KWalkthrough::receiverState()
{
    return inPage(m_receiver.control, QStringLiteral("bubble"),
        QStringLiteral("(function () { var c = %1; return c ? c.dataset.state : ''; })()")
            .arg(receiverCard()))
        .toString();
}

bool KWalkthrough::waitReceiverState(const QString& state, int timeoutMs)
{
    return waitFor([this, &state] { return receiverState() == state; }, timeoutMs)
        || fail(QStringLiteral("the receiver's card is \"%1\", not \"%2\"")
                    .arg(receiverState(), state));
}

QString KWalkthrough::openFile()
{
    KDemoControl* control = m_receiver.control;
    // Counted before the click, because a file opened quickly would otherwise be part of the
    // starting count and the wait would never see it as new.
    const int before = control->state().value(QLatin1String("opened")).toArray().size();
    if (!clickInPage(control, QStringLiteral("bubble"),
            QStringLiteral(
                "(function () { var c = %1; return c && c.querySelector('.open-file'); })()")
                .arg(receiverCard()))) {
        // The false from fail() has no use here: the empty path tells the caller, and lastError()
        // holds the reason.
        fail(QStringLiteral("the open button cannot be clicked"));
        return {};
    }
    QString path;
    const bool opened = waitFor(
        [control, before, &path] {
            // With two files opened before, the wait ends when the list has three, and the last
            // entry gives the path. A state request that fails reads as an empty list and just
            // keeps the wait going.
            const QJsonArray files = control->state().value(QLatin1String("opened")).toArray();
            if (files.size() <= before)
                return false;
            path = files.last().toObject().value(QLatin1String("path")).toString();
            return true;
        },
        -1);
    if (!opened)
        fail(QStringLiteral("the receiving host did not open the file"));
    return path;
}

bool KWalkthrough::shot(const QString& label)
{
    // Having nothing to take counts as success and uses up no number.
    if (m_shotDir.isEmpty() || label.isEmpty())
        return true;
    // Raised once per pair, so both pictures of a moment share a number. In runWholeTransfer() the
    // unlabelled discovery step is skipped, which makes "device-found" the third:
    // 03-device-found-A.png and 03-device-found-B.png for computers labelled A and B.
    ++m_shots;
    bool ok = true;
    for (const Computer* computer : { &m_sender, &m_receiver }) {
        const QString name = QStringLiteral("%1-%2-%3.png")
                                 .arg(m_shots, 2, 10, QLatin1Char('0'))
                                 .arg(label, computer->label);
        QString error;
        // A failed picture does not keep the other computer from being photographed. Its error
        // goes to the printer and not to m_error, so the reason for a failed step survives.
        if (!computer->control->screenshot(QDir(m_shotDir).absoluteFilePath(name), &error)) {
            ok = false;
            if (m_print)
                m_print(QStringLiteral("  screenshot %1 failed: %2").arg(name, error));
        }
    }
    return ok;
}

bool KWalkthrough::step(
    const QString& title, const std::function<bool()>& action, const QString& shotLabel)
{
    ++m_steps;
    if (m_print)
        m_print(QStringLiteral("step %1: %2").arg(m_steps).arg(title));
    // The picture is taken after the action even when that failed, so it shows where things stood.
    // The result of shot() is ignored: a missing picture does not fail the step.
    const bool ok = action();
    shot(shotLabel);
    if (m_print)
        m_print(ok ? QStringLiteral("  ok") : QStringLiteral("  FAILED: ") + m_error);
    return ok;
}

bool KWalkthrough::runWholeTransfer(const QString& fileName, const QString& originalPath)
{
    const QString a = m_sender.label;
    const QString b = m_receiver.label;
    QString openedPath;
    // The && chain runs the steps in order and stops at the first that fails, leaving its reason
    // in m_error. The actions capture locals by reference, which holds because step() calls them
    // before it returns.
    return step(
               QStringLiteral("both computers are signed in"), [this] { return waitSignedIn(); },
               QStringLiteral("signed-in"))
        && step(
            QStringLiteral("%1 opens the search panel for %2").arg(a, fileName),
            [&] { return openPanel(fileName); }, QStringLiteral("panel-open"))
        && step(
            QStringLiteral("%1 switches discovery on").arg(a),
            [this] { return switchDiscoveryOn(); }, QString())
        && step(
            QStringLiteral("%1 finds %2").arg(a, m_receiver.deviceName),
            [this] { return waitForReceiver(); }, QStringLiteral("device-found"))
        && step(
            QStringLiteral("%1 sends the file to %2").arg(a, m_receiver.deviceName),
            [this] { return send(); }, QString())
        && step(
            QStringLiteral("%1 sees the request").arg(b), [this] { return waitRequest(); },
            QStringLiteral("request-arrives"))
        && step(
            QStringLiteral("%1 accepts").arg(b),
            [this] { return accept() && waitReceiverState(QStringLiteral("received")); },
            QStringLiteral("file-received"))
        && step(
            QStringLiteral("%1 sees the file was received").arg(a),
            [this] { return waitSenderState(QStringLiteral("finished")); },
            QStringLiteral("sender-finished"))
        && step(
            QStringLiteral("%1 opens the file").arg(b),
            [&] {
                // Kept outside the lambda because the last step hashes the file at this path.
                openedPath = openFile();
                return !openedPath.isEmpty();
            },
            QStringLiteral("file-opened"))
        && step(
            QStringLiteral("%1's copy has the bytes of the original").arg(b),
            [&] {
                bool originalRead = false;
                bool copyRead = false;
                const QByteArray original = sha256Of(originalPath, &originalRead);
                const QByteArray copy = sha256Of(openedPath, &copyRead);
                // Checked before comparing: two files that cannot be opened would both give the
                // hash of no data and seem equal.
                if (!originalRead || !copyRead)
                    return fail(
                        QStringLiteral("cannot read %1 or %2").arg(originalPath, openedPath));
                if (original != copy)
                    return fail(QStringLiteral("SHA-256 %1 of the copy differs from %2")
                                    .arg(QString::fromLatin1(copy), QString::fromLatin1(original)));
                if (m_print)
                    m_print(QStringLiteral("  SHA-256 %1").arg(QString::fromLatin1(copy)));
                return true;
            },
            QString());
}
