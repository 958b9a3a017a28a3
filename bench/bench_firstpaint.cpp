// The search panel's first paint against the skeleton page alone: from creating the window to
// the first paint of its skeleton page. The panel side builds the whole panel as the manager
// does (initPanel, showOnTop); the raw side a bare frameless dialog of the same size holding
// only the skeleton page in a stacked layout. What the panel does before its skeleton reaches
// the screen (the web view and, for the first panel of the process, the web engine's profile)
// shows in the ratio. After each paint, untimed, the panel is given the time to build its web
// view, as it would on screen, and is deleted.
//
// Web views need a display; run it under Xvfb:
//     xvfb-run -a --server-args="-screen 0 1280x1024x24" build/default/bin/bench_firstpaint
#include "panels/ksearchdeviceskeletonwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "ratioreporter.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QStackedLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int kWaitLimitMs = 20000;

// Notes the first paint of the widget it watches.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until done() holds; false when it did not within the limit.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the waiting loop now and then, so that the limit is seen.
    QTimer wake;
    wake.start(100);
    while (!done()) {
        if (clock.elapsed() > kWaitLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void dispose(QWidget* window)
{
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QVariantMap fileParams()
{
    return { { QStringLiteral("source"), QStringLiteral("bench") },
        { QStringLiteral("fileId"), QStringLiteral("file-1") },
        { QStringLiteral("fileName"), QStringLiteral("report.docx") },
        { QStringLiteral("fileSize"), QStringLiteral("2048") } };
}

void BM_PanelFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        auto* panel = new KSearchDeviceWidget(nullptr);
        panel->initPanel(fileParams());
        PaintWatch watch(panel->findChild<KSearchDeviceSkeletonWidget*>());
        panel->showOnTop();
        const bool painted = runUntil([&watch] { return watch.painted; });
        state.PauseTiming();
        const bool built
            = runUntil([panel] { return panel->findChild<KxWebViewContainer*>() != nullptr; });
        dispose(panel);
        if (!painted || !built) {
            state.SkipWithError("the panel did not paint or build its web view");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_SkeletonFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        auto* window = new QDialog(
            nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
        window->setFixedSize(KLiteStyle::dpiScaledSize(540, 550));
        auto* stack = new QStackedLayout(window);
        auto* skeleton = new KSearchDeviceSkeletonWidget(window);
        stack->addWidget(skeleton);
        PaintWatch watch(skeleton);
        window->show();
        const bool painted = runUntil([&watch] { return watch.painted; });
        state.PauseTiming();
        dispose(window);
        if (!painted) {
            state.SkipWithError("the skeleton did not paint");
            break;
        }
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PanelFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SkeletonFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // As the host sets the engine up, before the application exists.
    KxWebViewContainer::prepareEnvironment();
    KxWebViewContainer::registerCustomSchemes({ QStringLiteral("crossaccounttransferimg") });
    KCoreApplication app(argc, argv);
    if (!RatioReporter::initializeFairRun(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("ratio first paint, panel over skeleton alone", "BM_PanelFirstPaint",
        "BM_SkeletonFirstPaint");
    benchmark::Shutdown();
    return 0;
}
