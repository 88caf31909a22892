// Round trip of a 1,000-element sequence of structures to one omniORB server: through this ORB
// with a hand-written stub, and through omniORB's own client. Not run by ctest:
//   build/default/bin/bench_platform_orb
#include "echo_stub.h"
#include "orbtest.hh"
#include "peer.h"

#include "orb/corba.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr CORBA_ULong elements = 1000;
std::string g_ior;

void BM_RoundTripThisOrb(benchmark::State& state)
{
    int argc = 0;
    CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
    CORBA_Object_var obj = orb->string_to_object(g_ior.c_str());
    std::unique_ptr<EchoProxy, void (*)(EchoProxy*)> echo(EchoProxy::_narrow(obj), [](EchoProxy* p) { OBRelease(p); });
    OBVarSeq<Item> items;
    items.length(elements);
    for (CORBA_ULong i = 0; i < elements; ++i) {
        items[i].id = CORBA_Long(i);
        items[i].value = i * 1.5;
        items[i].name = static_cast<const CORBA_WChar*>(u"\u00e9l\u00e9ment");
    }
    for (auto _ : state) {
        std::unique_ptr<OBVarSeq<Item>> back(echo->echo<OBVarSeq<Item>>("echoItems", items));
        benchmark::DoNotOptimize(back->length());
    }
}

void BM_RoundTripOmniOrb(benchmark::State& state)
{
    int argc = 0;
    static CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
    CORBA::Object_var obj = orb->string_to_object(g_ior.c_str());
    OrbTest::Echo_var echo = OrbTest::Echo::_narrow(obj);
    OrbTest::ItemSeq items;
    items.length(elements);
    for (CORBA::ULong i = 0; i < elements; ++i) {
        items[i].id = CORBA::Long(i);
        items[i].value = i * 1.5;
        items[i].name = CORBA::wstring_dup(L"\u00e9l\u00e9ment");
    }
    for (auto _ : state) {
        OrbTest::ItemSeq_var back = echo->echoItems(items);
        benchmark::DoNotOptimize(back->length());
    }
}

BENCHMARK(BM_RoundTripThisOrb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripOmniOrb)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    PeerProcess server({testBin("orbtest_server"), "giop:tcp:127.0.0.1:0"});
    g_ior = server.readLine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
