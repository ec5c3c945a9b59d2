#pragma once
// The behaviours that override one hook, in the order they were attached, with one bit per entry
// set while that behaviour is live: a dispatch visits the live entries only, a word of 64 at a
// time, so inactive pooled objects cost a bit each and not a visit.

#include <bit>
#include <cstdint>
#include <vector>

namespace skylatch {

class Behaviour;

class HookList {
public:
    /// Appends `b` (not live yet) and returns its index.
    uint32_t Add(Behaviour* b) {
        entries_.push_back(b);
        if (bits_.size() * 64 < entries_.size()) bits_.push_back(0);
        return static_cast<uint32_t>(entries_.size() - 1);
    }
    void SetLive(uint32_t index, bool live) {
        const uint64_t bit = uint64_t{1} << (index % 64);
        if (live)
            bits_[index / 64] |= bit;
        else
            bits_[index / 64] &= ~bit;
    }
    /// The entry leaves: a hole until Compact.
    void Remove(uint32_t index) {
        SetLive(index, false);
        entries_[index] = nullptr;
        holes_ = true;
    }
    /// The first live index at or after `from` and below `end`, else `end`. Reads the bits as they
    /// are now, so that an entry turned off ahead of a running dispatch is skipped and one turned on
    /// is visited, as in a plain walk that checks every entry.
    size_t NextLive(size_t from, size_t end) const {
        while (from < end) {
            const uint64_t bits = bits_[from / 64] & (~uint64_t{0} << (from % 64));
            if (bits) {
                const size_t i = (from & ~size_t{63}) + static_cast<size_t>(std::countr_zero(bits));
                return i < end ? i : end;
            }
            from = (from & ~size_t{63}) + 64;
        }
        return end;
    }
    Behaviour* At(size_t index) const { return entries_[index]; }
    size_t Size() const { return entries_.size(); }
    /// Closes the holes, keeping the order; `moved(b, index)` is told every entry's new index and
    /// answers whether it is live.
    template <class Moved>
    void Compact(Moved&& moved) {
        if (!holes_) return;
        holes_ = false;
        size_t out = 0;
        for (Behaviour* b : entries_)
            if (b) entries_[out++] = b;
        entries_.resize(out);
        bits_.assign((out + 63) / 64, 0);
        for (size_t i = 0; i < out; ++i) SetLive(static_cast<uint32_t>(i), moved(entries_[i], static_cast<uint32_t>(i)));
    }
    void Clear() {
        entries_.clear();
        bits_.clear();
        holes_ = false;
    }

private:
    std::vector<Behaviour*> entries_;  // attach order; nullptr where one left
    std::vector<uint64_t> bits_;       // bit i: entries_[i] is live
    bool holes_ = false;
};

}  // namespace skylatch
