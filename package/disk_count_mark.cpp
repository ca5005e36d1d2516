/*
 * Scans the whole image for the mark's prefix, counting each place it occurs, and reports a digit
 * only when there was a single place.
 */
#include "disk_count_mark.h"

#include <algorithm>
#include <cstring>

DiskCountMarkReading ReadDiskCountMark(const std::uint8_t* image, std::size_t size)
{
    static const char prefix[] = QK_DISK_COUNT_MARK_PREFIX;
    const std::size_t prefixSize = sizeof prefix - 1;
    const std::uint8_t* const end = image + size;
    DiskCountMarkReading reading;
    int count = 0;
    for (const std::uint8_t* at = image; (at = std::search(at, end, prefix, prefix + prefixSize)) != end;
         at += prefixSize) {
        ++reading.Marks;
        const std::uint8_t* digit = at + prefixSize;
        // The length test comes first, so a prefix at the very end of the image reads nothing past
        // it.
        const bool whole = end - digit >= 2 && digit[0] >= '1' && digit[0] <= '4' && digit[1] == ';';
        count = whole ? digit[0] - '0' : 0;
    }
    if (reading.Marks == 1)
        reading.DiskCount = count;
    return reading;
}
