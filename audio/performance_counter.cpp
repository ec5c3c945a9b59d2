#include "audio/performance_counter.h"

#include <cmath>
#include <cstdio>

#include "engine/scene/registration.h"

void PerformanceCounter::Describe(TypeBuilder<PerformanceCounter>& t) {
    t.Field("deltaTime", &PerformanceCounter::deltaTime)
        .Field("frameRateText", &PerformanceCounter::frameRateText)
        .Field("gameTimer", &PerformanceCounter::gameTimer);
}
SKYLATCH_REGISTER(PerformanceCounter)

namespace {
/// `v` in units of its last place at `decimals` places, rounded with halves away from zero, as the
/// label's number formats round (printf alone rounds exact halves to even).
double UnitsHalfAway(double v, int decimals) { return std::round(v * std::pow(10.0, decimals)); }

/// The label's numbers, at most this many units, are written digit by digit (printf's formatting
/// costs a phone's browser more than the rest of the hook); past it, or below zero, by snprintf.
constexpr double kMostUnits = 1e15;

/// Writes `units` (whole, 0 to kMostUnits) as a decimal with `decimals` places, zero-padded on the
/// left to `width` characters: what "%0W.Df" writes of units / 10^decimals.
char* PutFixed(char* out, double units, int decimals, int width) {
    auto n = static_cast<unsigned long long>(units);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 || count <= decimals);
    for (int length = count + (decimals > 0 ? 1 : 0); length < width; ++length) *out++ = '0';
    for (int i = count - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == decimals && decimals > 0) *out++ = '.';
    }
    return out;
}

char* PutText(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

bool Writable(double units) { return units >= 0 && units <= kMostUnits; }
}  // namespace

void PerformanceCounter::OnFrame() {
    const skylatch::Time& time = GetEngine().GetTime();
    gameTimer += time.DeltaTime();
    deltaTime += (time.UnscaledDeltaTime() - deltaTime) * 0.1f;

    const double timer = UnitsHalfAway(gameTimer, 2);
    const double ms = UnitsHalfAway(deltaTime * 1000.0, 1);
    // No real time passed yet (only zero-length frames): the rate is infinite, written "inf".
    const double fps = deltaTime > 0 ? std::round(1.0 / static_cast<double>(deltaTime)) : 0;
    if (Writable(timer) && Writable(ms) && Writable(fps)) {
        char* out = PutFixed(line_, ms, 1, 0);
        out = PutText(out, " ms (");
        out = deltaTime > 0 ? PutFixed(out, fps, 0, 0) : PutText(out, "inf");
        out = PutText(out, " fps \nTime: ");
        *PutFixed(out, timer, 2, 5) = '\0';
    } else {
        char timerText[48];
        std::snprintf(timerText, sizeof timerText, "%05.2f", timer / 100);
        if (deltaTime > 0)
            std::snprintf(line_, sizeof line_, "%.1f ms (%.0f fps \nTime: %s", ms / 10, fps, timerText);
        else
            std::snprintf(line_, sizeof line_, "%.1f ms (inf fps \nTime: %s", ms / 10, timerText);
    }
    frameRateText->Set(line_);
}
