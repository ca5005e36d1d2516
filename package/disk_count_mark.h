#pragma once
// The volume count a setup executable reads travels inside the executable as a
// marked constant, "QuillmarkSetup.DiskCount=N;" with N from 1 to 4, so that a tool
// can tell from the file, without running it, how many volumes to cut. The setup
// program never reads the mark; it exists for qkpack.

#include <cstddef>
#include <cstdint>

#define QK_DISK_COUNT_MARK_PREFIX "QuillmarkSetup.DiskCount="
#define QK_DISK_COUNT_MARK_DIGIT(n) #n
// The whole mark for a count given as a macro or a literal: QK_DISK_COUNT_MARK(3).
#define QK_DISK_COUNT_MARK(n) QK_DISK_COUNT_MARK_PREFIX QK_DISK_COUNT_MARK_DIGIT(n) ";"

struct DiskCountMarkReading {
    int DiskCount = 0;  // 1 to 4; 0 when the image carries no sound mark
    int Marks = 0;      // how many places start like a mark
};

// Looks for the mark in an executable image. A sound reading has exactly one mark,
// and that mark is whole ("=" a digit from 1 to 4 and ";").
DiskCountMarkReading ReadDiskCountMark(const std::uint8_t* image, std::size_t size);
