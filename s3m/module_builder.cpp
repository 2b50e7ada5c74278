// Assembles the whole module from the loaded song, in a fixed order: order
// list, instrument headers, patterns in play order, patterns never played,
// and last the header, whose channel layout depends on the channels used.
#include "common/report.h"
#include "s3m/builders.h"

#include <new>

Module module;
ModuleBuilding building;
std::array<std::uint8_t, songChannels> channelInstrument{};

void clearModule()
{
    module.header.reset();
    module.orderList.clear();
    module.instrumentHeaders.clear();
    module.samples.clear();
    module.patterns.clear();
    building.patternEndState.clear();
}

int freeModule()
{
    // Every block is owned by its container; emptying them releases it.
    module = Module{};
    building = ModuleBuilding{};
    return -1;
}

namespace {

// A table with room for the song's instruments and the text slots.
int makeInstrumentTable()
{
    try {
        module.instrumentHeaders.reserve(static_cast<std::size_t>(song.instrumentCount) + textSlots.size());
        module.samples.reserve(static_cast<std::size_t>(song.instrumentCount));
    } catch (const std::bad_alloc&) {
        return fail("out of memory in makeScreamTrackerSong!\n");
    }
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

// The pattern table (every entry none) and the end states (0x81 until a
// pattern is converted).
int makePatternTables()
{
    const auto count = static_cast<std::size_t>(song.patternCount);
    try {
        module.patterns.assign(count, std::nullopt);
        building.patternEndState.assign(count * songChannels, std::uint8_t{0x81});
    } catch (const std::bad_alloc&) {
        return fail("out of memory in makeScreamTrackerSong!\n");
    }
    building.channelUsed.fill(0);
    return 0;
}

// Every order position in play order, so that the running instrument of each
// channel follows the song as it is played.
int convertPlayOrder()
{
    for (int i = 0; i < song.orderCount; ++i) {
        if (makeScreamTrackerPattern(song.header->orderList[i], i) != 0)
            return -1;
    }
    return 0;
}

// The patterns that no order position names, in ascending order.
int convertUnreferencedPatterns()
{
    for (int p = 0; p < static_cast<int>(module.patterns.size()); ++p) {
        if (module.patterns[p])
            continue;
        statistic(2, "unreferenced pattern: %d\n", p);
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
