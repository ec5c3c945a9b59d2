// The draw order carried from frame to frame: whatever the last frame held, every bucket comes out
// as a full sort would give it (opaque near to far, translucent far to near, ties by index).
#ifdef SKYLATCH_HAS_PLATFORM
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/platform/gles/draw_order.h"

using skylatch::gles::DrawOrder;

namespace {

// The scene keeps these from one frame to the next. They start undrawn, so a run of changes must
// open with ManyJoin or its first frames would sort nothing.
struct Renderer {
    bool drawn = false;
    int bucket = 0;
    float depth = 0;
};

/// How a frame changes the scene from the last one.
enum class Change { Drift, TurnAround, HalfLeave, ManyJoin, SwapBuckets, Ties };

// Drift and TurnAround also move undrawn renderers, without effect, since joining overwrites all
// three fields.
void Apply(Change change, std::vector<Renderer>& scene, std::mt19937& rng) {
    std::uniform_real_distribution<float> depth(-50, 400), nudge(-0.6f, 0.6f), unit(0, 1);
    std::uniform_int_distribution<int> bucket(0, DrawOrder::kBuckets - 1);
    for (Renderer& r : scene) switch (change) {
            case Change::Drift: r.depth += nudge(rng); break;
            case Change::TurnAround: r.depth = -r.depth; break;
            case Change::HalfLeave: r.drawn = r.drawn && unit(rng) < 0.5f; break;
            case Change::ManyJoin:
                if (!r.drawn) r = {true, bucket(rng), depth(rng)};
                break;
            case Change::SwapBuckets:
                if (unit(rng) < 0.2f) r.bucket = bucket(rng);
                break;
            // Rounds to multiples of 40 so that many depths coincide and the index must decide: 70
            // / 40 = 1.75 and 95 / 40 = 2.375 both round to 2, giving 80.
            case Change::Ties: r.depth = std::round(r.depth / 40) * 40; break;
        }
}

// One DrawOrder lives through all 16 frames, so each Sort starts from whatever the previous one
// left, while the expected buckets are rebuilt from nothing and sorted in full.
TEST(DrawOrder, EveryFrameIsTheFullSortWhateverTheLastFrameHeld) {
    const Change frames[] = {Change::ManyJoin, Change::Drift, Change::Drift,     Change::Ties,      Change::Drift,
                             Change::HalfLeave, Change::Drift, Change::ManyJoin, Change::TurnAround, Change::SwapBuckets,
                             Change::Drift, Change::Ties,  Change::TurnAround, Change::HalfLeave, Change::HalfLeave,
                             Change::ManyJoin};
    // A fixed seed makes a failing frame number reproducible from run to run.
    std::mt19937 rng(7);
    std::vector<Renderer> scene(600);
    DrawOrder order;
    int frame = 0;
    for (Change change : frames) {
        SCOPED_TRACE(frame++);
        Apply(change, scene, rng);
        order.Begin(scene.size());
        std::vector<std::vector<DrawOrder::Entry>> expected(DrawOrder::kBuckets);
        uint32_t slot = 0;
        for (uint32_t i = 0; i < scene.size(); ++i) {
            if (!scene[i].drawn) continue;
            // The slot counts only drawn renderers, so it drifts from the index as others leave:
            // with renderer 0 undrawn, renderer 1 gets slot 0. An entry carried over with last
            // frame's slot would fail below.
            order.Add(scene[i].bucket, i, scene[i].depth, slot);
            expected[static_cast<size_t>(scene[i].bucket)].push_back({scene[i].depth, i, slot++});
        }
        order.Sort();
        for (int b = 0; b < DrawOrder::kBuckets; ++b) {
            auto& want = expected[static_cast<size_t>(b)];
            const bool far = b == DrawOrder::kTranslucent;
            // Index breaks equal depths in both directions, which leaves exactly one valid order,
            // so the instability of std::sort cannot matter.
            std::sort(want.begin(), want.end(), [far](const DrawOrder::Entry& x, const DrawOrder::Entry& y) {
                if (x.depth != y.depth) return far ? x.depth > y.depth : x.depth < y.depth;
                return x.index < y.index;
            });
            const auto& got = order.Bucket(b);
            // Must stop the test on a mismatch, because the loop indexes both lists up to
            // want.size().
            ASSERT_EQ(got.size(), want.size()) << "bucket " << b;
            for (size_t k = 0; k < want.size(); ++k) {
                ASSERT_EQ(got[k].index, want[k].index) << "bucket " << b << " place " << k;
                ASSERT_EQ(got[k].slot, want[k].slot) << "bucket " << b << " place " << k;
                ASSERT_EQ(got[k].depth, want[k].depth) << "bucket " << b << " place " << k;
            }
        }
    }
}

// NaN compares false with everything, which would break the ordering a sort relies on.
TEST(DrawOrder, ANanDepthIsFarthest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DrawOrder order;
    // The second pass repeats the input on top of the first pass's order, so NaN is also tried
    // against carried state.
    for (int frame = 0; frame < 2; ++frame) {
        order.Begin(3);
        order.Add(0, 0, nan, 0);
        order.Add(0, 1, 5, 1);
        order.Add(DrawOrder::kTranslucent, 2, nan, 2);
        order.Sort();
        ASSERT_EQ(order.Bucket(0).size(), 2u);
        EXPECT_EQ(order.Bucket(0)[0].index, 1u);
        EXPECT_EQ(order.Bucket(0)[1].index, 0u);
        // The stored depth has become an infinity, no longer the NaN passed in.
        EXPECT_TRUE(std::isinf(order.Bucket(DrawOrder::kTranslucent)[0].depth));
    }
}

}  // namespace
#endif
