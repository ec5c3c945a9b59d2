#pragma once
// Counts heap allocations: the program that links heap_counter.cpp replaces operator new with
// one that counts each call, so a benchmark can say how many a steady frame makes.

namespace skylatch::bench {

/// Allocations through operator new since the program started.
long long HeapAllocations();

}  // namespace skylatch::bench
