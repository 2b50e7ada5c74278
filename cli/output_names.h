// The title and the file name each module gets, and the choice between the
// usual name and the whole-name fallback within one run.
#pragma once

#include "files/output_file.h"

#include <map>
#include <optional>
#include <string>

// The title a song gets when no -n is given: its file name without the
// extension (when that is at most three characters) and without a ProDOS
// type suffix, at most 27 characters.
std::string defaultTitle(const std::string& songPath);

// The module name a song gets when no -o is given: the song's path with
// ".s3m" for its extension.
std::string defaultOutputName(const std::string& songPath);

// The name used instead when the default one is taken by another song's
// module of the same run: the song's whole file name with ".s3m" appended.
std::string wholeNameOutputName(const std::string& songPath);

// The modules this run has written, each with the song it was written for,
// by their paths made absolute, so that spellings do not matter and the
// choice depends only on the arguments and the folders' listings, never on
// what other programs do meanwhile: two identical runs choose the same names.
// Songs from ProDOS disks often share a name up to the first "." (FILE.11,
// FILE.16, FILE.17): without this each module would replace the one before.
class WrittenModules {
public:
    void add(const std::string& module, const std::string& songPath);
    // Whether `module` is a file this run wrote for a song other than `songPath`.
    bool writtenForAnotherSong(const std::string& module, const std::string& songPath) const;

private:
    std::map<std::string, std::string> songs_;
};

// A module's name, and who chose it.
struct OutputChoice {
    std::string name;
    OutputNaming naming;
};

// The module name for a song: -o's name when given, always obeyed; else the
// song's own name with ".s3m" for its extension, unless this run has written
// that file for another song; then the song's whole file name with ".s3m".
OutputChoice chooseOutputName(const std::string& songPath, const std::optional<std::string>& outputName,
                              const WrittenModules& written);
