// A page's call through the web-view kit against plain QWebChannel doing the same call.
//
// Ours: a page of the bundle calls clientAPI.call('bench', 'echo', {n, text}) (bridge.js over
// the kit's KxWebViewBridge) and awaits each answer before the next; the host's handler reads the
// argument JSON and answers {n, text}. Raw: a plain QWebEngineView whose page has a QWebChannel
// with one QObject; the page calls bench.call('bench', 'echo', '<the same JSON>') and awaits its
// return value, the host's method parses the JSON text and returns the answer as JSON text.
// Both pages are in the same kind of window, started by runJavaScript, run Calls calls in a
// row and then one "done" call that carries how many web-channel messages the page sent and
// took meanwhile (counted on qt.webChannelTransport), so messages per call are shown too.
//
// Needs a display: xvfb-run -a build/default/bin/bench_pagebridge
#include "ratioreporter.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewcontainer.h"
#include "zavlite/webview/kxwebviewjsapihandler.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int Calls = 200;
constexpr int TextBytes = 256;
constexpr int LoadTimeoutMs = 60000;
constexpr int BatchTimeoutMs = 60000;

// Runs the event loop until done() holds or the time is up; it blocks until something happens.
template<typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QTimer wake;
    wake.start(50);
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// What a batch reports at its end.
struct Batch
{
    bool done = false;
    double sent = 0;
    double received = 0;
};

QJsonObject echoOf(const QString& argumentsJson)
{
    const QJsonObject args = QJsonDocument::fromJson(argumentsJson.toUtf8()).object();
    return QJsonObject { { QStringLiteral("n"), args.value(QStringLiteral("n")) },
        { QStringLiteral("text"), args.value(QStringLiteral("text")) } };
}

void noteDone(Batch& batch, const QString& argumentsJson)
{
    const QJsonObject counts = QJsonDocument::fromJson(argumentsJson.toUtf8()).object();
    batch.sent = counts.value(QStringLiteral("sent")).toDouble();
    batch.received = counts.value(QStringLiteral("received")).toDouble();
    batch.done = true;
}

class BenchHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    BenchHandler(KxWebViewAsynJSObject* object, Batch* batch)
        : KxWebViewJSApiHandler(object, object)
        , m_batch(batch)
    { }

    Q_INVOKABLE void echo(KxWebViewJSContext& context)
    {
        context.setResult(echoOf(context.argumentsJson()));
    }

    Q_INVOKABLE void done(KxWebViewJSContext& context)
    {
        noteDone(*m_batch, context.argumentsJson());
    }

private:
    Batch* m_batch;
};

class BenchObject : public KxWebViewAsynJSObject
{
    Q_OBJECT
public:
    BenchObject(KxWebViewContainer* container, Batch* batch)
        : KxWebViewAsynJSObject(container, container)
        , m_handler(this, batch)
    { }

    void initHandlers() override
    {
        setHandler(QStringLiteral("bench"), &m_handler);
        KxWebViewAsynJSObject::initHandlers();
    }

private:
    BenchHandler m_handler;
};

// The raw side's object on the channel.
class RawBench : public QObject
{
    Q_OBJECT
public:
    explicit RawBench(Batch* batch)
        : m_batch(batch)
    { }

    Q_INVOKABLE QString call(const QString& handler, const QString& method, const QString& args)
    {
        Q_UNUSED(handler)
        Q_UNUSED(method)
        return QString::fromUtf8(QJsonDocument(echoOf(args)).toJson(QJsonDocument::Compact));
    }

    Q_INVOKABLE void done(const QString& args) { noteDone(*m_batch, args); }

private:
    Batch* m_batch;
};

// Shared by both pages: counts the channel's messages each way once it is connected, and runs
// a batch of calls through call(i, text), which each page defines.
const char* const PageCommon = R"(
var counts = { sent: 0, received: 0 };
function countMessages() {
    var t = qt.webChannelTransport;
    var send = t.send;
    t.send = function (m) { counts.sent++; return send.call(t, m); };
    var onmessage = t.onmessage;
    t.onmessage = function (m) { counts.received++; return onmessage(m); };
}
async function runBatch(k, text) {
    counts.sent = 0;
    counts.received = 0;
    for (var i = 0; i < k; i++) {
        var answer = await call(i, text);
        if (answer.n !== i)
            throw new Error('answer ' + answer.n + ' for call ' + i);
    }
    done({ sent: counts.sent, received: counts.received });
}
)";

const char* const OursPage = R"(
function call(i, text) { return clientAPI.call('bench', 'echo', { n: i, text: text }); }
function done(c) { clientAPI.call('bench', 'done', c); }
clientAPI.ready.then(function () { countMessages(); window.benchReady = true; });
)";

const char* const RawPage = R"(
function call(i, text) {
    return new Promise(function (resolve) {
        bench.call('bench', 'echo', JSON.stringify({ n: i, text: text }),
            function (t) { resolve(JSON.parse(t)); });
    });
}
function done(c) { bench.done(JSON.stringify(c)); }
new QWebChannel(qt.webChannelTransport, function (channel) {
    window.bench = channel.objects.bench;
    countMessages();
    window.benchReady = true;
});
)";

bool writePage(const QString& path, const QByteArray& scripts)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>\n" + scripts
               + "\n</script></head><body>bench</body></html>\n")
        > 0;
}

// One side: a window of the same size holding the view, and a way to run a batch in its page.
struct Side
{
    QWidget window;
    QWebEnginePage* page = nullptr;
    Batch batch;

    bool waitReady()
    {
        bool ready = false;
        return runUntil(
            [&] {
                bool answered = false;
                page->runJavaScript(
                    QStringLiteral("window.benchReady === true"), [&](const QVariant& value) {
                        ready = value.toBool();
                        answered = true;
                    });
                runUntil([&] { return answered; }, LoadTimeoutMs);
                return ready;
            },
            LoadTimeoutMs);
    }

    bool runBatch()
    {
        batch = Batch();
        page->runJavaScript(QStringLiteral("runBatch(%1, '%2')")
                                .arg(Calls)
                                .arg(QString(TextBytes, QLatin1Char('t'))));
        return runUntil([this] { return batch.done; }, BatchTimeoutMs);
    }

    void show(QWidget* view)
    {
        window.resize(480, 360);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.show();
    }
};

struct Setup
{
    Side* ours = nullptr;
    Side* raw = nullptr;
    std::map<std::string, double> messagesPerCall;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void batches(benchmark::State& state, Side* side, const char* name)
{
    for (auto _ : state) {
        if (!side->runBatch()) {
            state.SkipWithError("the batch did not end within the time allowed");
            return;
        }
    }
    const double perCall = (side->batch.sent + side->batch.received) / Calls;
    state.counters["messages_per_call"] = perCall;
    state.counters["us_per_call"] = benchmark::Counter(double(state.iterations()) * Calls,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    setup().messagesPerCall[name] = perCall;
}

void BM_PageCall_Kit(benchmark::State& state)
{
    batches(state, setup().ours, "kit");
}

void BM_PageCall_PlainWebChannel(benchmark::State& state)
{
    batches(state, setup().raw, "raw");
}

BENCHMARK(BM_PageCall_Kit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCall_PlainWebChannel)->UseRealTime()->Unit(benchmark::kMillisecond);

QByteArray qwebchannelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    KxWebViewContainer::prepareEnvironment();
    KCoreApplication app(argc, argv);
    if (!RatioReporter::initializeFairRun(argc, argv, 5))
        return 1;
    KxLoggerLite::setLogFile(QDir::temp().filePath(QStringLiteral("bench_pagebridge.log")));

    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("bench_pagebridge-XXXXXX")));
    const QDir bundle(dir.path());
    const QByteArray channelScript = qwebchannelScript();
    if (channelScript.isEmpty()) {
        std::printf("qwebchannel.js is not in the resources\n");
        return 1;
    }
    if (!writePage(bundle.filePath(QStringLiteral("ours.html")), PageCommon + QByteArray(OursPage))
        || !writePage(bundle.filePath(QStringLiteral("raw.html")),
            channelScript + PageCommon + QByteArray(RawPage))) {
        std::printf("could not write the pages\n");
        return 1;
    }

    Side ours;
    auto* container = new KxWebViewContainer(&ours.window, KxWebViewContainer::ChromiumType,
        QStringLiteral("bench_pagebridge"), 0, QStringLiteral("bench"));
    auto* object = new BenchObject(container, &ours.batch);
    ours.show(container->getWebView());
    container->createBrowser(bundle.filePath(QStringLiteral("ours.html")), 0, 0, false);
    container->setJavaScriptObject(QStringLiteral("clientAPI"), object);
    ours.page = static_cast<QWebEngineView*>(container->getWebView())->page();

    Side raw;
    auto* view = new QWebEngineView;
    RawBench rawBench(&raw.batch);
    QWebChannel channel;
    channel.registerObject(QStringLiteral("bench"), &rawBench);
    view->page()->setWebChannel(&channel);
    raw.show(view);
    view->load(QUrl::fromLocalFile(bundle.filePath(QStringLiteral("raw.html"))));
    raw.page = view->page();

    if (!ours.waitReady() || !raw.waitReady()) {
        std::printf("a page did not connect its bridge\n");
        return 1;
    }
    setup() = { &ours, &raw, {} };
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("ratio time per page call, kit / plain QWebChannel (one call and its "
                        "answer, 256 bytes of text, 200 in a row)",
        "BM_PageCall_Kit", "BM_PageCall_PlainWebChannel");
    std::printf("web-channel messages per call (both ways, counted in the page): kit %.2f, "
                "plain QWebChannel %.2f\n",
        setup().messagesPerCall["kit"], setup().messagesPerCall["raw"]);
    benchmark::Shutdown();
    return 0;
}

#include "bench_pagebridge.moc"
