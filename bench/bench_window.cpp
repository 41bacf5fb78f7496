// What a user does in the main window, again and again in one process: each
// action is done once unmeasured first, then measured in every repetition.
//   bench_window [Google Benchmark options]
#include "windowbench.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

double maxOf(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void measure(benchmark::State& state, const WindowBench::Action& action, bool* warmed)
{
    WindowBench::Session& s = WindowBench::session();
    if (!*warmed) {
        action.prepare(s);
        s.pause();
        action.run(s);
        if (action.after)
            action.after(s);
        *warmed = true;
    }
    for (auto _ : state) {
        action.prepare(s);
        s.pause();
        state.SetIterationTime(action.run(s));
        if (action.after)
            action.after(s);
    }
    if (!s.unexpectedMessage().isEmpty())
        state.SkipWithError(qPrintable(s.unexpectedMessage()));
}

} // namespace

int main(int argc, char** argv)
{
    WindowBench::useQuietPlatform();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    static std::vector<WindowBench::Action> actions = WindowBench::actions();
    static std::vector<char> warmed(actions.size(), 0);
    for (size_t i = 0; i < actions.size(); ++i) {
        benchmark::RegisterBenchmark(qPrintable(actions[i].name),
                                     [i](benchmark::State& state) {
                                         bool w = warmed[i];
                                         measure(state, actions[i], &w);
                                         warmed[i] = w;
                                     })
            ->Iterations(1)
            ->Repetitions(30)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("max", maxOf)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WindowBench::endSession();
    return 0;
}
