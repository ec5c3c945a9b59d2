// Soak: the autopilot plays many levels in one process (1,000 by default) on the headless clock.
// Prints the resident memory and the heap in use after levels 1, 10, 100 and every 1,000th, the
// peak, and the wall time per level as medians over the first and the last 50 levels, measured
// in the same run.
//   skylatch_soak [--levels N] [--seed N]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"

namespace {
/// A "VmRSS" or "VmHWM" (peak) line of /proc/self/status, in MB.
double StatusMegabytes(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key) + 1) / 1024.0;
    return 0;
}
double ResidentMegabytes() { return StatusMegabytes("VmRSS"); }
/// Bytes the allocator has handed out and not had back, in MB.
double HeapMegabytes() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}
double PeakMegabytes() { return StatusMegabytes("VmHWM"); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace skylatch;
    app::RunOptions options;
    options.autopilot = true;
    options.levels = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--levels") options.levels = std::atoi(argv[i + 1]);
        else if (a == "--seed") options.seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    char folder[] = "/tmp/skylatch-soak-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    options.settings = std::string(folder) + "/settings.json";

    Engine engine;
    engine.SetErrorEcho(false);
    app::PrepareEngine(engine, app::DefaultScenePath(), options.seed, options.settings, options.screenWidth, options.screenHeight);
    std::ostringstream summary;
    app::Session session(engine, options, summary);
    engine.LoadSceneNow(0);

    using Clock = std::chrono::steady_clock;
    std::vector<double> levelMs;
    double afterFirst = 0;
    auto levelStart = Clock::now();
    int completed = 0;
    do {
        if (session.BeforeFrame()) engine.HeadlessFrame();
        if (session.CompletedLevels() != completed) {
            completed = session.CompletedLevels();
            auto now = Clock::now();
            levelMs.push_back(std::chrono::duration<double, std::milli>(now - levelStart).count());
            levelStart = now;
            if (completed == 1) afterFirst = ResidentMegabytes();
            if (completed == 1 || completed == 10 || completed == 100 || completed % 1000 == 0)
                std::printf("after level %d: %.1f MB resident, %.2f MB heap\n", completed, ResidentMegabytes(), HeapMegabytes());
        }
    } while (!session.AfterFrame());

    const size_t window = std::min<size_t>(50, levelMs.size());
    std::vector<double> first(levelMs.begin(), levelMs.begin() + static_cast<long>(window));
    std::vector<double> last(levelMs.end() - static_cast<long>(window), levelMs.end());
    std::printf("soak: %d of %d levels in %lld frames, %zu run-time errors\n", completed, options.levels,
                static_cast<long long>(session.FramesRun()), engine.ErrorCount());
    std::printf("memory: %.1f MB resident after level 1, %.1f MB at the end, peak %.1f MB\n", afterFirst, ResidentMegabytes(),
                PeakMegabytes());
    std::printf("time per level: median %.1f ms over the first %zu levels, %.1f ms over the last %zu (ratio %.2f)\n",
                Median(first), window, Median(last), window, Median(first) > 0 ? Median(last) / Median(first) : 0.0);
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    return std::system(cleanup.c_str()) == 0 && completed == options.levels ? 0 : 1;
}
