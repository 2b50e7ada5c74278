#include "files/descriptors.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unistd.h>

namespace {

// A song with its bank or its ASIF files and its module holds a few; a
// string of songs that fail before their module is written does not let
// them pile up.
constexpr std::size_t waitingAtMost = 16;

std::array<int, waitingAtMost> waiting{};
std::size_t waitingCount = 0;

// Closes descriptors first to last, every number between them one of ours.
void closeRun(int first, int last)
{
#ifdef __linux__
    if (last > first && close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0)
        return;
#endif
    for (int descriptor = first; descriptor <= last; ++descriptor)
        close(descriptor);
}

}  // namespace

void closeWhenFinished(int descriptor)
{
    if (descriptor < 0)
        return;
    if (waitingCount == waitingAtMost)
        closeFinishedDescriptors();
    waiting[waitingCount++] = descriptor;
}

void closeFinishedDescriptors()
{
    if (waitingCount == 0)
        return;
    std::sort(waiting.begin(), waiting.begin() + static_cast<long>(waitingCount));
    std::size_t first = 0;
    for (std::size_t i = 1; i <= waitingCount; ++i) {
        if (i == waitingCount || waiting[i] != waiting[i - 1] + 1) {
            closeRun(waiting[first], waiting[i - 1]);
            first = i;
        }
    }
    waitingCount = 0;
}
