#pragma once
// Heap accounting for the benchmarks: a program that links counted_heap.cpp has every
// global allocation carry its size, so the most bytes held during a step can be read,
// from whichever thread allocates. Its figures mean nothing under the sanitizers.

#include <cstddef>

// Makes the peak the bytes live now, and returns them.
std::size_t ResetHeapPeak();
// The most bytes live at once since the last ResetHeapPeak.
std::size_t HeapPeak();
