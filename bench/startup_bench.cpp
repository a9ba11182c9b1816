// Start-up: from the start of a new process to the start window shown and
// painted, next to the same for an empty Qt Widgets window of the same size.
// Both run as fresh child processes of this program, one after the other in
// every iteration, so the ratio compares like with like on the same machine
// at the same moment. The platform is offscreen unless QT_QPA_PLATFORM says
// otherwise (e.g. xcb with a DISPLAY, to time a real mapping).
#include "app/desktop_services_ui.h"
#include "app/program_ui.h"
#include "app/start_window.h"
#include "support/measure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace scaffaro;

namespace {

constexpr const char* kProgramMode = "--show-start-window";
constexpr const char* kEmptyMode = "--show-empty-window";

// The moment the last paint of a widget of the shown window began: with the
// pictures drawn ahead, a paint is a copy of pixels, so this is when the
// window stands on the screen. (Watching paints, not the return to the event
// loop, keeps out what the program queues right after its first paint.)
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget& window) : m_window(window) {}
    double lastPaint = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == &m_window || m_window.isAncestorOf(static_cast<QWidget*>(watched))))
            lastPaint = bench::Now();
        return false;
    }

private:
    QWidget& m_window;
};

void report(double at)
{
    if (::write(STDOUT_FILENO, &at, sizeof at) != sizeof at)
        ::_exit(2);
}

// Shows the window, waits until the platform has exposed and painted it,
// and tells the parent the moment of that paint on standard output; then,
// once `ready` holds, tells it that moment. Teardown is not part of start-up.
[[noreturn]] void showAndReport(QWidget& window, const std::function<bool()>& ready)
{
    PaintWatch watch(window);
    QCoreApplication::instance()->installEventFilter(&watch);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while ((!window.windowHandle() || !window.windowHandle()->isExposed() || watch.lastPaint < 0) &&
           waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    report(window.windowHandle()->isExposed() && watch.lastPaint > 0 ? watch.lastPaint : -1);
    while (!ready() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    report(ready() ? bench::Now() : -1);
    ::_exit(0);
}

// The program's own start, as main() does it.
[[noreturn]] void runProgram(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scaffaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopServices services;
    Program program(services);
    // Ready once the windows made after the first paint exist too.
    showAndReport(program.startWindow(), [&] { return program.createdWindowCount() == 13; });
}

[[noreturn]] void runEmpty(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1016, 713);
    window.setWindowState(Qt::WindowMaximized);
    showAndReport(window, [] { return true; });
}

struct ChildTimes {
    double shown = -1; // seconds from the spawn to the window painted
    double ready = -1; // to the program ready for every command
};

// Spawns a child in `mode` and times its two reports; -1 on failure.
ChildTimes timeChild(const char* mode)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    const double start = bench::Now();
    const int spawned = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    ::close(pipeFds[1]);
    double shownAt = -1, readyAt = -1;
    const bool shown = spawned == 0 &&
                       ::read(pipeFds[0], &shownAt, sizeof shownAt) == sizeof shownAt &&
                       shownAt > 0;
    const bool ready =
        shown && ::read(pipeFds[0], &readyAt, sizeof readyAt) == sizeof readyAt && readyAt > 0;
    ChildTimes times;
    times.shown = shownAt - start;
    times.ready = readyAt - start;
    ::close(pipeFds[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0)
        ::waitpid(pid, &status, 0);
    if (!ready || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return times;
}

void BM_StartupVsEmptyWindow(benchmark::State& state)
{
    double program = 0, empty = 0, ready = 0;
    for (auto _ : state) {
        const ChildTimes e = timeChild(kEmptyMode);
        const ChildTimes p = timeChild(kProgramMode);
        if (p.shown < 0 || e.shown < 0) {
            state.SkipWithError("a child did not show its window");
            break;
        }
        state.SetIterationTime(p.shown);
        program += p.shown;
        empty += e.shown;
        ready += p.ready;
    }
    const double n = double(state.iterations());
    state.counters["empty_window_ms"] = empty / n * 1e3;
    state.counters["ratio"] = empty > 0 ? program / empty : 0;
    // Until all thirteen windows exist (the same as shown where they are made first).
    state.counters["ready_ms"] = ready / n * 1e3;
}
BENCHMARK(BM_StartupVsEmptyWindow)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && std::strcmp(argv[1], kProgramMode) == 0)
        runProgram(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], kEmptyMode) == 0)
        runEmpty(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
