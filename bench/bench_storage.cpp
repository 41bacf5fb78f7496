// The store and the search on the benchmarks' phone book.
#include "book.h"
#include "platform/core/programenv.h"
#include "storage/entrystore.h"
#include "storage/search.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

struct Book
{
    QTemporaryDir dir;
    Book()
    {
        ProgramEnv::setProgramDirectory(dir.path());
        AppPath = dir.path() + u'/';
        DataPath = AppPath;
        if (!BenchBook::write(DataPath)) {
            std::fprintf(stderr, "cannot write the phone book in %s\n", qPrintable(dir.path()));
            std::abort();
        }
        FindOptions[0] = 1; // first and last name, as a fresh settings file has them
        FindOptions[1] = 1;
    }
};

Book& book()
{
    static Book b;
    return b;
}

void BM_LoadIndex(benchmark::State& state)
{
    book();
    qbsettings::sortkey = qint16(state.range(0));
    for (auto _ : state) {
        if (!LoadIndex(qbsettings::sortkey))
            state.SkipWithError("LoadIndex failed");
        benchmark::DoNotOptimize(EntryCount);
    }
    qbsettings::sortkey = 0;
}
BENCHMARK(BM_LoadIndex)->ArgName("sortkey")->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_SearchEntries(benchmark::State& state, const QString& text)
{
    book();
    qbsettings::sortkey = 0;
    LoadIndex(qbsettings::sortkey);
    int found = 0;
    for (auto _ : state) {
        if (!SearchEntries(text))
            state.SkipWithError("SearchEntries failed");
        benchmark::ClobberMemory();
    }
    for (int row = 1; row <= EntryCount; ++row)
        found += FoundFlags[row] != 0;
    state.counters["found"] = found;
}
BENCHMARK_CAPTURE(BM_SearchEntries, few, BenchBook::rareName())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchEntries, empty_text, QString())->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
