#pragma once
// The order meshes are drawn in, by bucket: opaque ones near to far (the depth test then spares
// the pixels they hide), translucent ones far to near (each blends over what lies behind it).
// Frames differ little, so a bucket starts from the last frame's order and only the few moves
// are sorted. Ties in depth go by the renderer's place in the scene's list, so the order is a
// strict one and the result is the one a full sort gives, whatever the last frame was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skylatch::gles {

class DrawOrder {
public:
    /// Opaque buckets are sorted near to far, the last one (translucent) far to near.
    static constexpr int kBuckets = 7;
    static constexpr int kTranslucent = kBuckets - 1;

    struct Entry {
        float depth;     ///< along the view; NaN is taken as infinitely far
        uint32_t index;  ///< the renderer's place in the scene's list: stable between frames
        uint32_t slot;   ///< the caller's place for this frame's data
    };

    /// Starts a frame; `listSize` is one past the largest index Add will be given.
    void Begin(size_t listSize);
    /// Adds renderer `index` to `bucket` (each index at most once a frame).
    void Add(int bucket, uint32_t index, float depth, uint32_t slot);
    /// Sorts every bucket: what Bucket returns until the next Begin.
    void Sort();
    const std::vector<Entry>& Bucket(int bucket) const { return sorted_[static_cast<size_t>(bucket)]; }

private:
    struct Seen {
        uint32_t frame = 0;  ///< the frame it was last added in
        uint32_t at = 0;     ///< its place in that frame's added_ of its bucket
        uint8_t bucket = 0;
        bool taken = false;  ///< already carried over from the last order
    };
    void SortBucket(int bucket);

    uint32_t frame_ = 0;
    std::vector<Seen> seen_;  // by index
    std::array<std::vector<Entry>, kBuckets> added_, sorted_;
    std::vector<Entry> carried_, fresh_;  // scratch: last frame's survivors, and the newcomers
};

}  // namespace skylatch::gles
