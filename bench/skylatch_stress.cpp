// skylatch_stress N F [seed=S] [pool=P] [trace=1] [check=1]: the turret/laser stress workload
// (bench/stress_workload.h) for F frames with N turrets. Prints the result line
//   frames=F turrets=N lasers_pool=.. active=.. wall_ms=.. ms_per_frame=..
// then the counts, the scene load time and the heap allocations of the steady frames: those after
// the first (which starts the turrets' timers) in which the laser pool did not grow. The clock runs
// from just before frame 1 to the end of frame F.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/heap_counter.h"
#include "bench/stress_workload.h"
#include "enemies/object_pooler.h"
#include "engine/scene/scene.h"


namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Usage() {
    std::fprintf(stderr, "usage: skylatch_stress N F [seed=S] [pool=P] [trace=1] [check=1]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace skylatch::stress;
    if (argc < 3) return Usage();
    Options options;
    options.turrets = std::atoi(argv[1]);
    options.frames = std::atoi(argv[2]);
    if (options.turrets < 0 || options.frames <= 0) return Usage();
    bool trace = false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string_view::npos) return Usage();
        const std::string_view key = arg.substr(0, eq);
        const std::string value(arg.substr(eq + 1));
        if (key == "seed") options.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "pool") options.pool = std::atoi(value.c_str());
        else if (key == "trace") trace = value == "1";
        else if (key == "check") options.check = value == "1";
        else return Usage();
    }

    const Clock::time_point loadStart = Clock::now();
    Workload workload(options);
    const double loadMs = Milliseconds(Clock::now() - loadStart);
    const auto& pool = workload.GetEngine().CurrentScene().FindFirstActive<ObjectPooler>()->GetAllPooledObjects(0);

    long long steadyFrames = 0, steadyAllocations = 0;
    double firstFrameMs = 0;
    const Clock::time_point start = Clock::now();
    for (int frame = 1; frame <= options.frames; ++frame) {
        const size_t poolBefore = pool.size();
        const long long allocationsBefore = skylatch::bench::HeapAllocations();
        workload.Frame();
        if (frame == 1) firstFrameMs = Milliseconds(Clock::now() - start);
        if (frame > 1 && pool.size() == poolBefore) {
            ++steadyFrames;
            steadyAllocations += skylatch::bench::HeapAllocations() - allocationsBefore;
        }
        if (trace && frame % 30 == 0) std::printf("%s\n", workload.TraceLine().c_str());
    }
    const double wallMs = Milliseconds(Clock::now() - start);

    const Counts c = workload.Current();
    std::printf("frames=%d turrets=%d lasers_pool=%d active=%d wall_ms=%.1f ms_per_frame=%.4f\n", c.frames, c.turrets,
                c.lasersPool, c.active, wallMs, wallMs / options.frames);
    std::printf("detail shots=%lld near_kills=%lld player_hits=%lld physics_steps=%lld\n", c.shots, c.nearKills,
                c.playerHits, c.physicsSteps);
    std::printf("load load_ms=%.2f first_frame_ms=%.2f\n", loadMs, firstFrameMs);
    std::printf("allocations steady_frames=%lld allocations_in_them=%lld\n", steadyFrames, steadyAllocations);
    return 0;
}
