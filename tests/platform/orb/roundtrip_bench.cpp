// Calls to one omniORB server through this ORB with a hand-written stub and through omniORB's own
// client, side by side in one process: a call with one long, a 1,000-element sequence of
// structures, and eight threads calling one reference. The two clients take turns run by run (the
// first of each pair alternates), so a drift of the machine weighs on both alike; the table gives
// medians over the runs, the median of the paired ratios, and the latency percentiles.
// Not run by ctest; run it from a release build:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release -j 6 --target bench_platform_orb orbtest_server
//   cd build/release/bin && ./bench_platform_orb [runs, default 9] [milliseconds a run, default 500] [case]
#include "echo_stub.h"
#include "orbtest.hh"
#include "peer.h"

#include "orb/corba.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr CORBA_ULong elements = 1000;

// One call of a case by one client; `thread` tells the callers of a run apart.
using Call = std::function<void(int thread, int i)>;

struct RunResult {
    double callsPerSecond;
    double p50Us;
    double p99Us;
};

// `threads` callers loop on `call` for `duration`; every call's latency is kept.
RunResult run(const Call& call, int threads, std::chrono::milliseconds duration)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point stop;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            std::vector<double>& mine = latencies[size_t(t)];
            mine.reserve(200000);
            for (int i = 0;; ++i) {
                Clock::time_point start = Clock::now();
                if (start >= stop)
                    break;
                call(t, i);
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    Clock::time_point begin = Clock::now();
    stop = begin + duration;
    go = true;
    for (std::thread& c : callers)
        c.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * double(all.size())))]; };
    return {double(all.size()) / elapsed, at(0.50), at(0.99)};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Case {
    const char* name;
    int threads;
    Call ours;
    Call omni;
};

void measure(const Case& c, int runs, std::chrono::milliseconds duration)
{
    // Warm both: connections opened, code paths and caches hot.
    run(c.ours, c.threads, std::chrono::milliseconds(200));
    run(c.omni, c.threads, std::chrono::milliseconds(200));
    std::vector<double> oursRate, omniRate, ratio, oursP50, omniP50, oursP99, omniP99;
    for (int r = 0; r < runs; ++r) {
        RunResult a, b;
        if (r % 2 == 0) {
            a = run(c.ours, c.threads, duration);
            b = run(c.omni, c.threads, duration);
        } else {
            b = run(c.omni, c.threads, duration);
            a = run(c.ours, c.threads, duration);
        }
        oursRate.push_back(a.callsPerSecond);
        omniRate.push_back(b.callsPerSecond);
        ratio.push_back(a.callsPerSecond / b.callsPerSecond);
        oursP50.push_back(a.p50Us);
        omniP50.push_back(b.p50Us);
        oursP99.push_back(a.p99Us);
        omniP99.push_back(b.p99Us);
    }
    std::printf("%-28s %2d %12.0f %12.0f %7.2f %9.1f %9.1f %9.1f %9.1f\n", c.name, c.threads, median(oursRate),
                median(omniRate), median(ratio), median(oursP50), median(omniP50), median(oursP99), median(omniP99));
    std::fflush(stdout);
}

struct ProxyRelease {
    void operator()(EchoProxy* p) const { OBRelease(p); }
};

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    std::chrono::milliseconds duration(argc > 2 ? std::atoi(argv[2]) : 500);
    if (runs <= 0 || duration.count() <= 0) {
        std::fprintf(stderr, "usage: bench_platform_orb [runs] [milliseconds a run] [the cases whose name holds this]\n");
        return 2;
    }
    PeerProcess server({testBin("orbtest_server"), "giop:tcp:127.0.0.1:0"});
    std::string ior = server.readLine();

    int orbArgc = 0;
    CORBA_ORB_var orb = CORBA_ORB_init(orbArgc, nullptr);
    CORBA_Object_var obj = orb->string_to_object(ior.c_str());
    std::unique_ptr<EchoProxy, ProxyRelease> ours(EchoProxy::_narrow(obj));
    CORBA::ORB_var omniOrb = CORBA::ORB_init(orbArgc, nullptr);
    CORBA::Object_var omniObj = omniOrb->string_to_object(ior.c_str());
    OrbTest::Echo_var omni = OrbTest::Echo::_narrow(omniObj);

    OBVarSeq<Item> items;
    items.length(elements);
    OrbTest::ItemSeq omniItems;
    omniItems.length(elements);
    for (CORBA_ULong i = 0; i < elements; ++i) {
        items[i].id = omniItems[i].id = CORBA_Long(i);
        items[i].value = omniItems[i].value = i * 1.5;
        items[i].name = static_cast<const CORBA_WChar*>(u"\u00e9l\u00e9ment");
        omniItems[i].name = CORBA::wstring_dup(L"\u00e9l\u00e9ment");
    }

    Call oursLong = [&](int t, int i) {
        CORBA_Long b = 0, c = t;
        if (ours->triple<CORBA_Long>("eLong", i, b, c) != i)
            std::abort();
    };
    Call omniLong = [&](int t, int i) {
        CORBA::Long b = 0, c = t;
        if (omni->eLong(i, b, c) != i)
            std::abort();
    };
    Call oursItems = [&](int, int) {
        std::unique_ptr<OBVarSeq<Item>> back(ours->echo<OBVarSeq<Item>>("echoItems", items));
        if (back->length() != elements)
            std::abort();
    };
    Call omniItemsCall = [&](int, int) {
        OrbTest::ItemSeq_var back = omni->echoItems(omniItems);
        if (back->length() != elements)
            std::abort();
    };
    const Case cases[] = {
        {"one long", 1, oursLong, omniLong},
        {"1,000 structures", 1, oursItems, omniItemsCall},
        {"one long, 8 threads", 8, oursLong, omniLong},
        {"1,000 structures, 8 threads", 8, oursItems, omniItemsCall},
    };
    std::printf("%d runs of %lld ms each, the clients taking turns; medians over the runs\n", runs,
                static_cast<long long>(duration.count()));
    std::printf("%-28s %2s %12s %12s %7s %9s %9s %9s %9s\n", "case", "th", "ours call/s", "omni call/s", "ratio",
                "ours p50", "omni p50", "ours p99", "omni p99");
    const char* only = argc > 3 ? argv[3] : "";
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) != std::string::npos)
            measure(c, runs, duration);
    }
    return 0;
}
