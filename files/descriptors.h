// Descriptors of files the program has finished with, closed together. A
// batch opens the song, its bank and its module one after the other, so they
// get numbers that follow each other, and one close_range closes all three
// where three close calls would.
#pragma once

// Hands over `descriptor`, which is never used again: it is closed by the
// next closeFinishedDescriptors(), at the latest when a few are waiting.
void closeWhenFinished(int descriptor);

// Closes every descriptor handed over: each run of numbers that follow each
// other with one call (all of them ours, so no other is closed).
void closeFinishedDescriptors();
