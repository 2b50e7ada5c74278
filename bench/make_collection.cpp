// Writes a benchmark collection of SoundSmith songs:
//
//     make_collection DIRECTORY COUNT [SEED]
//     make_collection --extracted DIRECTORY COUNT [SEED]
//
// DIRECTORY/own, DIRECTORY/shared and DIRECTORY/asif receive the songs in turn
// (own DOC banks, one shared DOC.DATA, ASIF instrument files), each directory
// to be converted with one quoted wildcard such as 'own/*.ss'. Prints a
// summary of what it wrote, one "key value" pair a line. With --extracted,
// DIRECTORY receives COUNT songs named as on an extracted ProDOS disk
// (S000000#d50007, ...) with their ASIF files (PIANO#c80002, ...), to be
// converted with the shell's S*.
#include "bench/collection.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    const bool extracted = argc > 1 && std::string(argv[1]) == "--extracted";
    if (extracted) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_collection [--extracted] DIRECTORY COUNT [SEED]\n");
        return 1;
    }
    try {
        const int count = std::stoi(argv[2]);
        const std::uint64_t seed = argc == 4 ? std::stoull(argv[3]) : 1;
        const bench::CollectionSummary summary =
            extracted ? bench::writeExtractedFolder(argv[1], count, seed) : bench::writeCollection(argv[1], count, seed);
        std::printf("songs %d\n", summary.songs);
        std::printf("input_bytes %ju\n", summary.inputBytes);
        std::printf("largest_song %s\n", summary.largestSong.string().c_str());
        std::printf("largest_song_bytes %ju\n", summary.largestSongBytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_collection: %s\n", error.what());
        return 1;
    }
    return 0;
}
