// Assembles the whole module from the loaded song, in a fixed order: order
// list, instrument headers, patterns in play order, patterns never played,
// and last the header, whose channel layout depends on the channels used.
#include "cli/settings.h"
#include "s3m/module.h"

#include <cstdio>
#include <new>

Module module;
std::array<std::uint8_t, songChannels> channelInstrument{};

void clearModule()
{
    module.header.reset();
    module.orderList.reset();
    module.patterns.reset();
    module.instrumentHeaders.reset();
    module.patternEndState.reset();
    module.patternCount = 0;
    module.instrumentSlotCount = 0;
}

int freeModule()
{
    // Every block is owned by its container, so emptying the record releases it.
    clearModule();
    return -1;
}

namespace {

// Step 2: a table with room for the song's instruments and the text slots.
int makeInstrumentTable()
{
    try {
        module.instrumentHeaders.emplace();
        module.instrumentHeaders->reserve(static_cast<std::size_t>(song.instrumentCount) + textSlots.size());
    } catch (const std::bad_alloc&) {
        module.instrumentHeaders.reset();
        std::fprintf(stderr, "out of memory in makeScreamTrackerSong!\n");
        return -1;
    }
    module.instrumentSlotCount = 0;
    return 0;
}

int makeInstruments()
{
    for (int k = 0; k < song.instrumentCount; ++k) {
        if (makeScreamTrackerInstrument(std::nullopt) != 0)
            return -1;
    }
    for (const std::string_view text : textSlots) {
        if (makeScreamTrackerInstrument(text) != 0)
            return -1;
    }
    return 0;
}

// Step 5: the pattern table (every entry none) and the end states (0x81 until
// a pattern is converted). Both are attempted before either is tested.
int makePatternTables()
{
    const auto count = static_cast<std::size_t>(song.patternCount);
    try {
        module.patterns.emplace(count);
    } catch (const std::bad_alloc&) {
        module.patterns.reset();
    }
    try {
        module.patternEndState.emplace(count * songChannels, std::uint8_t{0x81});
    } catch (const std::bad_alloc&) {
        module.patternEndState.reset();
    }
    if (!module.patterns || !module.patternEndState) {
        std::fprintf(stderr, "out of memory in makeScreamTrackerSong!\n");
        return -1;
    }
    module.channelUsed.fill(0);
    module.patternCount = song.patternCount;
    return 0;
}

// Step 6: every order position in play order, so that the running instrument
// of each channel follows the song as it is played.
int convertPlayOrder()
{
    for (int i = 0; i < song.orderCount; ++i) {
        if (makeScreamTrackerPattern(song.header->orderList[i], i) != 0)
            return -1;
    }
    return 0;
}

// Step 7: patterns that no order position names, in ascending order.
int convertUnreferencedPatterns()
{
    for (int p = 0; p < module.patternCount; ++p) {
        if ((*module.patterns)[p])
            continue;
        if (verbosity >= 2)
            std::fprintf(stderr, "unreferenced pattern: %d\n", p);
        if (makeScreamTrackerPattern(p, -1) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

int makeScreamTrackerSong()
{
    if (makeScreamTrackerOrders() != 0)
        return -1;
    if (makeInstrumentTable() != 0)
        return -1;
    if (makeInstruments() != 0)
        return -1;
    if (makePatternTables() != 0)
        return -1;
    if (convertPlayOrder() != 0)
        return -1;
    if (convertUnreferencedPatterns() != 0)
        return -1;
    return makeScreamTrackerHeader() == 0 ? 0 : -1;
}
