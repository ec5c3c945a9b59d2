#include "engine/platform/gles/draw_order.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skylatch::gles {

namespace {

using Entry = DrawOrder::Entry;

bool NearFirst(const Entry& a, const Entry& b) { return a.depth < b.depth || (a.depth == b.depth && a.index < b.index); }
bool FarFirst(const Entry& a, const Entry& b) { return a.depth > b.depth || (a.depth == b.depth && a.index < b.index); }

/// Insertion sort for a nearly sorted run; gives up (false) after about a few moves per entry,
/// leaving a permutation of the input.
template <class Less>
bool FinishSorting(std::vector<Entry>& v, Less less) {
    size_t budget = 4 * v.size() + 64;
    for (size_t i = 1; i < v.size(); ++i) {
        const Entry e = v[i];
        size_t j = i;
        for (; j > 0 && less(e, v[j - 1]) && budget > 0; --j, --budget) v[j] = v[j - 1];
        v[j] = e;
        if (budget == 0) return false;
    }
    return true;
}

template <class Less>
void SortInto(std::vector<Entry>& carried, std::vector<Entry>& fresh, std::vector<Entry>& out, Less less) {
    if (!FinishSorting(carried, less)) std::sort(carried.begin(), carried.end(), less);
    std::sort(fresh.begin(), fresh.end(), less);
    out.clear();
    std::merge(carried.begin(), carried.end(), fresh.begin(), fresh.end(), std::back_inserter(out), less);
}

}  // namespace

void DrawOrder::Begin(size_t listSize) {
    if (++frame_ == 0) {  // the stamps wrapped: forget them all
        std::fill(seen_.begin(), seen_.end(), Seen{});
        frame_ = 1;
    }
    if (seen_.size() < listSize) seen_.resize(listSize);
    for (auto& a : added_) a.clear();
}

void DrawOrder::Add(int bucket, uint32_t index, float depth, uint32_t slot) {
    auto& added = added_[static_cast<size_t>(bucket)];
    if (std::isnan(depth)) depth = std::numeric_limits<float>::infinity();
    seen_[index] = {frame_, static_cast<uint32_t>(added.size()), static_cast<uint8_t>(bucket), false};
    added.push_back({depth, index, slot});
}

void DrawOrder::Sort() {
    for (int b = 0; b < kBuckets; ++b) SortBucket(b);
}

/// Last frame's order of the bucket, with this frame's depths, for what is still in it; then
/// what joined it since.
void DrawOrder::SortBucket(int bucket) {
    auto& sorted = sorted_[static_cast<size_t>(bucket)];
    const auto& added = added_[static_cast<size_t>(bucket)];
    carried_.clear();
    for (const Entry& last : sorted) {
        if (last.index >= seen_.size()) continue;
        Seen& s = seen_[last.index];
        if (s.frame != frame_ || s.bucket != bucket || s.taken) continue;
        s.taken = true;
        carried_.push_back(added[s.at]);
    }
    fresh_.clear();
    for (const Entry& e : added)
        if (!seen_[e.index].taken) fresh_.push_back(e);
    if (bucket == kTranslucent) SortInto(carried_, fresh_, sorted, FarFirst);
    else SortInto(carried_, fresh_, sorted, NearFirst);
}

}  // namespace skylatch::gles
