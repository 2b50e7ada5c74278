// tunePorter's entry point: reads the switches and song arguments from left to
// right and converts every song each argument matches, one at a time.
//
// Exit status: 0 when every match of every song argument was converted; 2 when
// a song argument matched nothing or a song failed to load or convert (the
// batch still runs to the end, so one bad song does not stop a collection);
// 1 after the usage text. All talk goes to the standard error stream.

#include "cli/disk_names.h"
#include "cli/settings.h"
#include "cli/wildcard.h"
#include "s3m/module.h"
#include "soundsmith/song.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr int exitConverted = 0;
constexpr int exitUsage = 1;
constexpr int exitSomeFailed = 2;

// The usage text, one line each. The last, empty line makes the text end in
// two line breaks. The credit and the contact line stand in column 28.
constexpr std::array<std::string_view, 17> usageLines = {
    "tunePorter v1.0             by the tunePorter developers",
    "                            source and issues: see README.md",
    " ",
    "tunePorter converts SoundSmith songs into ScreamTracker 3 files, to be",
    "played or edited with your favorite modern player or editor.",
    " ",
    " usage: tuneporter [options] soundsmithfile [...]",
    " optional command line switches:",
    "          -n SONGNAME       title the next song SONGNAME",
    "          -o FILENAME.S3M   write the next song to FILENAME.S3M",
    "          -v                verbose; talk while processing files",
    "          -V                very verbose; talk a lot",
    " You can list multiple SoundSmith files to be converted at once.",
    " Wildcards are supported, even under Windows.  :)",
    " Make sure the necessary instrument file(s) are in the same directory",
    " as the SoundSmith file.",
    "",
};
static_assert(usageLines.back().empty());

// The usage lines, each ended by a line break, in one write.
void writeUsageText()
{
    std::string text;
    for (std::string_view line : usageLines) {
        text += line;
        text += '\n';
    }
    std::fprintf(stderr, "%s", text.c_str());
}

// Writes the usage text as one block and ends the program. The text's buffer
// is released first: exit() unwinds no stack, and the program ends with
// nothing allocated.
[[noreturn]] void printUsage()
{
    writeUsageText();
    std::exit(exitUsage);
}

// The modules this run has written, each with the song it was written for,
// by file identity (device and inode) so that spellings do not matter.
// Songs from ProDOS disks often share a name up to the first "." (FILE.11,
// FILE.16, FILE.17): without this each module would replace the one before.
class WrittenModules {
public:
    void add(const std::string& module, const std::string& songPath)
    {
        const auto moduleFile = identity(module);
        const auto songFile = identity(songPath);
        if (moduleFile && songFile)
            songs_[*moduleFile] = *songFile;
    }

    // Whether `module` is a file this run wrote for a song other than `songPath`.
    bool writtenForAnotherSong(const std::string& module, const std::string& songPath) const
    {
        const auto moduleFile = identity(module);
        if (!moduleFile)
            return false;
        const auto entry = songs_.find(*moduleFile);
        return entry != songs_.end() && identity(songPath) != entry->second;
    }

private:
    using FileIdentity = std::pair<dev_t, ino_t>;

    static std::optional<FileIdentity> identity(const std::string& path)
    {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return FileIdentity{info.st_dev, info.st_ino};
    }

    std::map<FileIdentity, FileIdentity> songs_;
};

// The module name for a song: -o's name when given, always obeyed; else the
// song's own name with ".s3m" for its extension, unless this run has written
// that file for another song; then the song's whole file name with ".s3m".
std::string chooseOutputName(const std::string& path, const std::optional<std::string>& outputName,
                             const WrittenModules& written)
{
    if (outputName)
        return *outputName;
    const std::string usual = defaultOutputName(path);
    if (!written.writtenForAnotherSong(usual, path))
        return usual;
    const std::string instead = wholeNameOutputName(path);
    if (verbosity >= 1)
        std::fprintf(stderr, "writing %s instead of %s\n", instead.c_str(), usual.c_str());
    return instead;
}

// What the walk carries from one argument to the next. The output name and
// the title wait for the first match after their switch.
struct ArgumentWalk {
    std::optional<char> pendingSwitch;
    std::optional<std::string> outputName;
    std::optional<std::string> title;
    bool songArgumentSeen = false;
    bool anyFailed = false;
    std::string path;  // receives each wildcard match
    WrittenModules written;
};

// Load, convert and write one matched song; false when any step failed.
bool convertSong(const std::string& path, const std::optional<std::string>& outputName,
                 const std::optional<std::string>& title, WrittenModules& written)
{
    if (verbosity == 1)
        std::fprintf(stderr, "converting %s\n", path.c_str());
    if (verbosity == 2)
        std::fprintf(stderr, "\nloading SoundSmith file: %s\n", path.c_str());

    if (loadSoundSmithFile(path) != 0) {
        std::fprintf(stderr, "error while loading SoundSmith file: %s\n", path.c_str());
        return false;
    }
    if (verbosity == 2)
        std::fprintf(stderr, "writing ScreamTracker3 file...\n");

    const std::string output = chooseOutputName(path, outputName, written);
    const bool converted = writeScreamTrackerFile(path, output, title) == 0;
    if (!converted) {
        std::fprintf(stderr, "error while converting SoundSmith file: %s\n", path.c_str());
    } else {
        written.add(output, path);
        if (verbosity == 2)
            std::fprintf(stderr, "done!\n");
    }
    freeSong();
    return converted;
}

// Every match of one song argument, in the order of its directory snapshot.
// -o and -n are spent by the first match, whatever its outcome; an argument
// that matches nothing leaves them for the next one.
void convertMatches(ArgumentWalk& walk, std::string_view argument)
{
    walk.songArgumentSeen = true;
    const std::string pattern(argument);
    // The songs' companion files are looked for in a listing of their
    // directory taken once, as the songs themselves are.
    const KeptListings keptListings;
    std::size_t n = 0;
    for (; findNthFile(walk.path, pattern, n); ++n) {
        if (!convertSong(walk.path, walk.outputName, walk.title, walk.written))
            walk.anyFailed = true;
        walk.outputName.reset();
        walk.title.reset();
    }
    if (n == 0) {
        std::fprintf(stderr, "couldn't find file: %s\n", pattern.c_str());
        walk.anyFailed = true;
    }
}

// Lets the pending switch act on `argument`. True when the argument is used up
// (it was the name or title); false when it is to be looked at again.
bool applyPendingSwitch(ArgumentWalk& walk, std::string_view argument)
{
    const char letter = *walk.pendingSwitch;
    walk.pendingSwitch.reset();
    switch (letter) {
    case 'o':
        walk.outputName = std::string(argument);
        return true;
    case 'n':
        walk.title = std::string(argument);
        return true;
    case 'v':
        if (verbosity == 0)
            verbosity = 1;
        return false;
    case 'V':
        verbosity = 2;
        return false;
    case 'b':
        noInstrumentCarry = 1;
        return false;
    default:
        std::fprintf(stderr, "invalid command line switch:  -%c\n", letter);
        printUsage();
    }
}

// Looks at one argument. Text glued to a switch letter ("-nTitle") is looked
// at next with the letter pending, exactly as if it were the next argument.
void lookAt(ArgumentWalk& walk, std::string_view argument)
{
    for (;;) {
        if (walk.pendingSwitch) {
            if (applyPendingSwitch(walk, argument))
                return;
            continue;
        }
        if (argument.starts_with('-')) {
            if (argument.size() == 1)
                return;  // a dash alone brings no switch letter: skipped
            walk.pendingSwitch = argument[1];
            if (argument.size() == 2)
                return;
            argument.remove_prefix(2);
            continue;
        }
        convertMatches(walk, argument);
        return;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    verbosity = 0;
    noInstrumentCarry = 0;
    if (argc < 2)
        printUsage();

    // A letter still pending after the last argument never acts. The walk
    // is static so that its names and paths are released even when an
    // invalid switch ends the program from inside the walk (exit() runs the
    // destructors of static objects only).
    static ArgumentWalk walk;
    for (int i = 1; i < argc; ++i)
        lookAt(walk, argv[i]);

    if (!walk.songArgumentSeen)
        printUsage();
    return walk.anyFailed ? exitSomeFailed : exitConverted;
}
