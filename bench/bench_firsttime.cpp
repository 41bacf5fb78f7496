// What a user does in the main window, the first time in a process: each
// run of this program measures one action once, right after the start. The
// script bench/run.sh runs it many times, one action per run:
//   bench_firsttime --benchmark_filter='^first/tab_search$'
#include "windowbench.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    WindowBench::useQuietPlatform();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    static std::vector<WindowBench::Action> actions = WindowBench::actions();
    static int measured = 0;
    for (size_t i = 0; i < actions.size(); ++i) {
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("first/") + actions[i].name),
                                     [i](benchmark::State& state) {
                                         WindowBench::Session& s = WindowBench::session();
                                         if (measured++ > 0) {
                                             state.SkipWithError("one action per process: "
                                                                 "choose it with "
                                                                 "--benchmark_filter");
                                             for (auto _ : state) {
                                             }
                                             return;
                                         }
                                         for (auto _ : state) {
                                             actions[i].prepare(s);
                                             s.pause();
                                             state.SetIterationTime(actions[i].run(s));
                                         }
                                         if (!s.unexpectedMessage().isEmpty())
                                             state.SkipWithError(
                                                 qPrintable(s.unexpectedMessage()));
                                     })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WindowBench::endSession();
    return 0;
}
