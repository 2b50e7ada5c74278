// What a song argument names: song files on disk, the songs of a disk image
// or a ShrinkIt archive (recognised by their contents, whatever their names),
// or, as IMAGE:PATH, chosen songs of one.
#pragma once

#include "cli/batch.h"

#include <string>

// Converts what the file `path`, a match of a song argument, holds: the song
// it is, or every song of the disk image or archive it is.
void convertMatch(Batch& batch, const std::string& path);

// For an argument IMAGE:PATH that names no file itself: converts the songs of
// the disk image or archive IMAGE whose path in it matches PATH (compared
// ignoring case, "*" and "?" in its last part). False when no part of the
// argument before a ":" is a disk image or an archive.
bool convertContainerPath(Batch& batch, const std::string& argument);
