/*
 * Carries out window commands given as JSON objects and answers through a callback. Running script
 * finds a panel by class name and answers later, from the page or from a timer. Clicking and
 * screenshots both rely on KScreenGrabber, for the window order and for the picture, and answer
 * before they return. Failures go back through the same callback as results.
 */
#include "demohost/kwindowactions.h"

#include "demohost/kscreengrabber.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

constexpr int evalTimeoutMs = 10000;

QString withoutMnemonic(QString text)
{
    // A doubled ampersand stands for a real one, so it is parked as \x01 while the single marks
    // are removed: "Save && E&xit" becomes "Save & Exit".
    return text.replace(QLatin1String("&&"), QLatin1String("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

} // namespace

QWidget* KWindowActions::visiblePanel(const char* className)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The match by name also takes subclasses, and hidden windows are passed over.
        if (window->isVisible() && window->inherits(className))
            return window;
    }
    return nullptr;
}

void KWindowActions::evalInPanel(
    QObject* context, const QJsonObject& request, const KControlServer::Reply& reply)
{
    const QString which = request.value(QLatin1String("window")).toString();
    const char* className = which == QLatin1String("share") ? "KSearchDeviceWidget"
        : which == QLatin1String("bubble")                  ? "KReceiveMsgWidget"
                                                            : nullptr;
    if (!className)
        return reply(KControlServer::failure(QStringLiteral("window is share or bubble")));
    QWidget* panel = visiblePanel(className);
    auto* view = panel ? panel->findChild<QWebEngineView*>() : nullptr;
    if (!view)
        return reply(KControlServer::failure(QStringLiteral("no visible ") + which));
    // Whichever comes first answers: the page or the time-out.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared because both callbacks outlive this function, and reply is captured by
    // value for the same reason. If context is destroyed first, the timer never fires.
    QTimer::singleShot(evalTimeoutMs, context, [reply, answered] {
        if (!*answered) {
            *answered = true;
            reply(KControlServer::failure(QStringLiteral("no answer")));
        }
    });
    view->page()->runJavaScript(request.value(QLatin1String("script")).toString(),
        [reply, answered](const QVariant& value) {
            if (*answered)
                return;
            *answered = true;
            reply({ { QStringLiteral("ok"), true },
                { QStringLiteral("value"), QJsonValue::fromVariant(value) } });
        });
}

void KWindowActions::clickButton(const QJsonObject& request, const KControlServer::Reply& reply)
{
    const QString text = request.value(QLatin1String("text")).toString();
    const QList<QWidget*> windows = KScreenGrabber::stackingOrder();
    // The exact text first; then, as a reader would, without mnemonics and letter case. The
    // topmost window's button wins, as for a user.
    for (const Qt::CaseSensitivity sensitivity : { Qt::CaseSensitive, Qt::CaseInsensitive }) {
        // The list runs bottom first, so it is walked backwards. The exact pass covers all windows
        // before the loose one starts: an exact match in a lower window beats a loose match in the
        // topmost.
        for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
            for (QAbstractButton* button : (*window)->findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || !button->isEnabled())
                    continue;
                // For a button "&Send", the first pass needs "&Send" itself, while the second also
                // takes "send". Only the button's text is stripped, not the requested one.
                const bool same = sensitivity == Qt::CaseSensitive
                    ? button->text() == text
                    : withoutMnemonic(button->text()).compare(text, Qt::CaseInsensitive) == 0;
                if (!same)
                    continue;
                // This says that a click is queued, not what came of it. With button as the
                // context, the click is dropped if the button is deleted before the event loop
                // runs it.
                reply({ { QStringLiteral("ok"), true } });
                // A button that opens a modal loop must not hold the answer back.
                QTimer::singleShot(0, button, &QAbstractButton::click);
                return;
            }
        }
    }
    reply(KControlServer::failure(QStringLiteral("no visible button \"%1\"").arg(text)));
}

void KWindowActions::takeScreenshot(const QJsonObject& request, const KControlServer::Reply& reply)
{
    const QString path = request.value(QLatin1String("path")).toString();
    if (path.isEmpty())
        return reply(KControlServer::failure(QStringLiteral("no path")));
    const QImage image = KScreenGrabber::grabScreen();
    // The format is fixed, so the suffix of the path does not change what is written.
    if (!image.save(path, "PNG"))
        return reply(KControlServer::failure(QStringLiteral("cannot write ") + path));
    reply({ { QStringLiteral("ok"), true }, { QStringLiteral("path"), path },
        { QStringLiteral("width"), image.width() }, { QStringLiteral("height"), image.height() } });
}
