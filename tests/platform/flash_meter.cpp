/*
 * Reduces each frame to a grid of cell averages and follows two values per cell, luminance and
 * redness, through two independent Measure objects. Each Measure turns a cell's values into
 * alternating rises and falls, keeps those of the last second in a queue, and maintains a
 * histogram of cells by change count, from which the frame's figure is read. Frames must arrive in
 * order, since time is known only from their running number.
 */
#include "tests/platform/flash_meter.h"

#include <algorithm>
#include <cmath>

namespace skylatch::testing {
namespace {

/// Linear light of each 8-bit sRGB value.
struct LinearTable {
    float value[256];
    LinearTable() {
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            value[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
    }
};
// Filled during static initialization, so RelativeLuminance must not be called from another file's
// static initializer.
const LinearTable kLinear;

/// The saturated-red measure of one pixel (channels 0..1).
float RedValue(float r, float g, float b) {
    const float sum = r + g + b;
    // The sum test comes first to avoid 0 / 0 on black. Pure red gives 320; (255, 128, 128) has a
    // red share of about 0.5 and gives 0.
    if (sum <= 0 || r / sum < 0.8f) return 0;
    return std::max(0.0f, (r - g - b) * 320);
}

}  // namespace

float RelativeLuminance(const unsigned char* rgb) {
    return 0.2126f * kLinear.value[rgb[0]] + 0.7152f * kLinear.value[rgb[1]] + 0.0722f * kLinear.value[rgb[2]];
}

// Integer division drops leftover pixels at the right and bottom edges: width 181 with cell 2
// gives 90 columns.
FlashMeter::FlashMeter(int width, int height, int framesPerSecond, int cell)
    : width_(width), fps_(framesPerSecond), cell_(cell), columns_(width / cell), rows_(height / cell) {
    const size_t cells = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
    luminance_.resize(cells);
    reds_.resize(cells);
    colour_.resize(cells * 3);
    general_.Start(cells, 0.1f, 0.8f);
    // INFINITY switches off the darker-state condition for red.
    red_.Start(cells, 20, INFINITY);
}

void FlashMeter::Add(const unsigned char* rgb) {
    std::fill(luminance_.begin(), luminance_.end(), 0.0f);
    std::fill(colour_.begin(), colour_.end(), 0.0f);
    const float share = 1.0f / static_cast<float>(cell_ * cell_);
    for (int y = 0; y < rows_ * cell_; ++y)
        for (int x = 0; x < columns_ * cell_; ++x) {
            // Rows step by the full width_, not columns_ * cell_, so dropped edge pixels are still
            // skipped over.
            const unsigned char* p = rgb + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
            const size_t c = static_cast<size_t>(y / cell_) * static_cast<size_t>(columns_) + static_cast<size_t>(x / cell_);
            luminance_[c] += RelativeLuminance(p) * share;
            for (size_t k = 0; k < 3; ++k) colour_[c * 3 + k] += p[k] / 255.0f * share;
        }
    // The red measure is taken of the cell's mean colour, as the luminance is of its mean light.
    for (size_t c = 0; c < reds_.size(); ++c) reds_[c] = RedValue(colour_[c * 3], colour_[c * 3 + 1], colour_[c * 3 + 2]);
    general_.Add(frame_, luminance_, fps_);
    red_.Add(frame_, reds_, fps_);
    ++frame_;
}

void FlashMeter::Measure::Start(size_t cells, float t, float below) {
    threshold = t, darkerBelow = below;
    low.assign(cells, 0), high.assign(cells, 0), last.assign(cells, 0), recent.assign(cells, 0);
    cellsWith.assign(1, static_cast<int>(cells));
}

// Moves one cell between histogram bins, keeping the sum of cellsWith equal to the number of
// cells.
void FlashMeter::Measure::Count(int cell, int by) {
    int& n = recent[static_cast<size_t>(cell)];
    --cellsWith[static_cast<size_t>(n)];
    n += by;
    if (static_cast<size_t>(n) >= cellsWith.size()) cellsWith.resize(static_cast<size_t>(n) + 1, 0);
    ++cellsWith[static_cast<size_t>(n)];
}

void FlashMeter::Measure::Add(int64_t frame, const std::vector<float>& values, int framesPerSecond) {
    // Entries are queued in frame order, so the expired ones are at the front. At 60 fps, frame 70
    // drops frame 10 and keeps 11 to 70.
    while (!pending.empty() && pending.front().first <= frame - framesPerSecond) {
        Count(pending.front().second, -1);
        pending.pop_front();
    }
    for (size_t c = 0; c < values.size(); ++c) {
        const float v = values[c];
        // Without this, the zeros from Start would make a bright first frame count as a rise.
        if (frame == 0) {
            low[c] = high[c] = v;
            continue;
        }
        low[c] = std::min(low[c], v), high[c] = std::max(high[c], v);
        // A rise counts once until a fall follows. From 0.2, reaching 0.31 counts; climbing on to
        // 0.5 only lifts high, and the fall then counts from 0.5.
        const bool up = last[c] != 1 && v - low[c] >= threshold && low[c] < darkerBelow;
        const bool down = last[c] != -1 && high[c] - v >= threshold && v < darkerBelow;
        if (!up && !down) continue;
        last[c] = up ? 1 : -1;
        low[c] = high[c] = v;
        pending.emplace_back(frame, static_cast<int>(c));
        Count(static_cast<int>(c), 1);
    }
    // The most changes that a quarter of the cells reached in this second.
    const size_t quarter = (values.size() + 3) / 4;
    size_t atLeast = 0;
    // Sums from the highest count down. With 100 cells and bins {70, 10, 15, 5}, the sums are 5,
    // 20, 30, so 25 is reached at n = 1.
    for (size_t n = cellsWith.size(); n-- > 1;) {
        atLeast += static_cast<size_t>(cellsWith[n]);
        if (atLeast < quarter) continue;
        // Strictly greater, so a tie keeps the earliest frame.
        if (static_cast<int>(n) > worst.changes) worst = {static_cast<int>(n), frame};
        break;
    }
}

}  // namespace skylatch::testing
