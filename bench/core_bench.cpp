// Cost per reference of building the rows and of committing them, against the doubles.
// The calibration is the doubles' own floor: creating and filling the same 4 x n controls
// directly, with nothing of the program in between.

#include "components/document_server.hpp"
#include "doubles/fake_automation.hpp"
#include "doubles/fake_file_system.hpp"
#include "doubles/fake_toolkit.hpp"
#include "driver/row_builder.hpp"
#include "run/main_module.hpp"
#include "window/design.hpp"
#include "window/show_target_form.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace bm;
namespace ds = bm::components::docserver;

// Each benchmark makes a fresh Prepared per iteration while the clock is paused, times one step on
// it, then destroys it with the clock paused again, so neither set-up nor teardown counts. The
// timed steps are building the reference rows, clicking the Set button over rows already built,
// and making bare controls as a floor. All three finish in perReference, so their ns_per_ref
// counters compare directly. References, rows and part names count from 1.
std::vector<std::u16string> paths(std::int64_t n) {
    std::vector<std::u16string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 1; i <= n; ++i) {
        const std::string p = "C:\\Designs\\Library\\Fasteners\\Part" + std::to_string(i) + ".ipt";
        out.emplace_back(p.begin(), p.end());
    }
    return out;
}

// A run's state as it stands just before the rows are built.
struct Prepared {
    // The fakes stand before m, which is built on them, and form comes last because it is built on
    // m. Members are destroyed in reverse, so the form goes first and the fakes last.
    fakes::FakeToolkit tk;
    fakes::FakeAutomation au;
    fakes::FakeProcess pr;
    fakes::FakeFileSystem fs;
    run::MainModule m{tk, au, pr, fs};
    std::unique_ptr<window::ShowTargetForm> form;

    explicit Prepared(std::int64_t n) {
        au.keepLog = false;
        au.referencePaths = paths(n);
        m.DocPath = u"C:\\Designs\\Frame.iam";
        m.TargetDoc = ds::OpenDocument(m.docServer(), m.DocPath);
        // One slot more than there are references, because names are indexed by row number from 1
        // and slot 0 stays empty. Row 1 takes referencePaths[0].
        m.OrgFileNames.assign(static_cast<std::size_t>(n) + 1, {});
        for (std::size_t i = 1; i <= static_cast<std::size_t>(n); ++i)
            m.OrgFileNames[i] = au.referencePaths[i - 1];
        form = std::make_unique<window::ShowTargetForm>(m);
    }
};

void perReference(benchmark::State& state) {
    // The library multiplies the value by the iterations, divides by the measured time and inverts
    // the result. With 1000 references and 2 iterations in 0.004 s, that is 0.004 / (1000 * 1e-9 *
    // 2) = 2000 ns per reference.
    state.counters["ns_per_ref"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildReferenceRows(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<Prepared>(state.range(0));
        run::Steps steps(p->m.lastFailure);
        state.ResumeTiming();
        driver::BuildReferenceRows(p->m, *p->form, steps);
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    perReference(state);
}

void BM_SetButtonClick(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<Prepared>(state.range(0));
        run::Steps steps(p->m.lastFailure);
        driver::BuildReferenceRows(p->m, *p->form, steps);
        p->form->window().show();
        state.ResumeTiming();
        p->form->SetButton_Click();
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    perReference(state);
}

// The floor: the same controls made and filled by hand, with nothing of the program between.
void BM_CalibrationControls(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<Prepared>(state.range(0));
        auto& w = p->form->window();
        state.ResumeTiming();
        const auto n = static_cast<std::int16_t>(state.range(0));
        // Row 1 is not created here, yet the fill below writes to it, so it must come with the
        // form. For n = 10 this makes 9 * 4 = 36 controls. The count must stay below 32767, or the
        // 16-bit j could never pass n.
        for (std::int16_t j = 2; j <= n; ++j)
            for (auto g :
                 {window::NumLabel, window::OrgFileBox, window::NewFileBox, window::BrowseButton})
                w.createElement(g, j);
        for (std::int16_t j = 1; j <= n; ++j)
            w.element(window::NewFileBox, j)
                .setText(p->m.OrgFileNames[static_cast<std::size_t>(j)]);
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    perReference(state);
}

} // namespace

// An ns_per_ref that stays level across these sizes means linear cost; one that grows about
// tenfold per step means quadratic.
BENCHMARK(BM_BuildReferenceRows)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetButtonClick)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalibrationControls)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
