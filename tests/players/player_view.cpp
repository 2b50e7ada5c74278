#include "tests/players/player_view.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace players {

void PrintTo(const Cell& cell, std::ostream* out)
{
    *out << "{note " << cell.note << ", instrument " << cell.instrument << ", volume " << cell.volume
         << ", command " << (cell.command ? std::string(1, cell.command) : std::string("none"))
         << ", parameter " << cell.parameter << "}";
}

void PrintTo(Side side, std::ostream* out)
{
    *out << (side == Side::left ? "left" : side == Side::right ? "right" : "off");
}

Cell ModuleView::cell(int pattern, int row, int channel) const
{
    const auto& rows = patterns.at(pattern);
    if (row >= static_cast<int>(rows.size()) || channel >= static_cast<int>(rows[row].size()))
        return {};
    return rows[row][channel];
}

namespace {

// Both libraries number notes from 1 upwards, 12 to an octave, and put
// ScreamTracker's middle C (note C-4, byte 0x40, played at the sample's C2
// speed) on their note 61: libopenmpt.hpp documents play_note's 0-based
// "60 is the middle C" (pattern notes are that plus one, 0 being no note),
// and libxmp documents its note 60 (0-based) as middle C likewise. So a
// ScreamTracker note of octave o and semitone s is their note 12 o + s + 13.
constexpr int firstScreamTrackerNote = 13;

int screamTrackerNote(int libraryNote)
{
    const int n = libraryNote - firstScreamTrackerNote;
    return (n / 12) * 16 + n % 12;
}

// Values a library has no ScreamTracker meaning for are passed on shifted
// out of every valid range, so that a comparison fails and shows them.
constexpr int unexpected = 1000;

// ---------------------------------------------------------------------------
// libopenmpt

openmpt::module_ext loadOpenMpt(const Bytes& module, std::ostream& log)
{
    return openmpt::module_ext(module, log);
}

Cell openMptCell(openmpt::module& m, int pattern, int row, int channel)
{
    auto raw = [&](int command) { return m.get_pattern_row_channel_command(pattern, row, channel, command); };
    // Effects are raw numbers of libopenmpt's own; the formatted cell gives
    // the module format's letter for them ("A", "C", ...) and "v" for a
    // volume in the volume column.
    auto letter = [&](int command) { return m.format_pattern_row_channel_command(pattern, row, channel, command); };
    Cell cell;
    const int note = raw(openmpt::module::command_note);
    if (note == noteCut)  // libopenmpt's NOTE_NOTECUT, shown as "^^^"
        cell.note = noteCut;
    else if (note >= firstScreamTrackerNote && note <= 120)
        cell.note = screamTrackerNote(note);
    else if (note != 0)
        cell.note = unexpected + note;
    cell.instrument = raw(openmpt::module::command_instrument);
    if (raw(openmpt::module::command_volumeffect) != 0)
        cell.volume = letter(openmpt::module::command_volumeffect) == "v"
                          ? raw(openmpt::module::command_volume)
                          : unexpected + raw(openmpt::module::command_volume);
    if (raw(openmpt::module::command_effect) != 0) {
        const std::string name = letter(openmpt::module::command_effect);
        cell.command = name.size() == 1 ? name[0] : '?';
        cell.parameter = raw(openmpt::module::command_parameter);
    }
    return cell;
}

// Plays sample `index` alone: every pattern channel muted, the note played
// through the interactive extension on a channel of its own, on the note
// whose rate is the sample's C2 speed (8363 Hz here), rendered at that same
// rate with nearest-neighbour resampling and no volume ramping, so that
// output frame j is sample byte j scaled. What the sample does at its end
// (stop, loop) is then heard frame for frame.
std::vector<float> openMptSampleSound(const Bytes& module, int index)
{
    std::ostringstream ignored;
    openmpt::module_ext m = loadOpenMpt(module, ignored);
    auto* interactive = static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
    if (interactive == nullptr)
        throw std::runtime_error("libopenmpt has no interactive extension");
    for (int c = 0; c < m.get_num_channels(); ++c)
        interactive->set_channel_mute_status(c, true);
    m.set_repeat_count(-1);
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    m.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    constexpr int middleC = 60;  // play_note's 0-based note numbers
    interactive->play_note(index, middleC, 1.0, 0.0);

    std::vector<float> frames(soundFrames);
    frames.resize(m.read(8363, frames.size(), frames.data()));
    const auto onset = std::find_if(frames.begin(), frames.end(), [](float f) { return f != 0.0f; });
    return std::vector<float>(onset, frames.end());
}

Side openMptSide(openmpt::module_ext& m, int channel)
{
    auto* interactive = static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
    auto* interactive2 = static_cast<openmpt::ext::interactive2*>(m.get_interface(openmpt::ext::interactive2_id));
    if (interactive == nullptr || interactive2 == nullptr)
        throw std::runtime_error("libopenmpt has no interactive extensions");
    // libopenmpt mutes a channel that is off (setting 0xFF) and centres it.
    if (interactive->get_channel_mute_status(channel))
        return Side::off;
    // get_channel_panning: -1 left, 0 centre, 1 right.
    const double panning = interactive2->get_channel_panning(channel);
    if (panning < 0)
        return Side::left;
    if (panning > 0)
        return Side::right;
    return Side::off;
}

// ---------------------------------------------------------------------------
// libxmp

struct XmpContext {
    xmp_context context = xmp_create_context();
    bool loaded = false;
    ~XmpContext()
    {
        if (loaded)
            xmp_release_module(context);
        xmp_free_context(context);
    }
};

Cell xmpCell(const xmp_event& event)
{
    Cell cell;
    if (event.note == XMP_KEY_OFF)
        // libxmp's ScreamTracker loader files the module's note cut (254) as
        // a key off event; for a sample without envelope its player then
        // silences the channel on that row, as a cut does.
        cell.note = noteCut;
    else if (event.note >= firstScreamTrackerNote && event.note <= 120)
        cell.note = screamTrackerNote(event.note);
    else if (event.note != 0)
        cell.note = unexpected + event.note;
    cell.instrument = event.ins;
    // libxmp keeps 0 for "no volume" in its event record, so it stores a
    // module volume v as v + 1.
    if (event.vol != 0)
        cell.volume = event.vol - 1;
    // Effects are renumbered into libxmp's own effect set, which its public
    // header does not list; these are the numbers libxmp 4.5 gives the two
    // ScreamTracker commands tunePorter writes.
    constexpr int xmpSetSpeed = 0xA3;      // ScreamTracker's A (set speed)
    constexpr int xmpPatternBreak = 0x0D;  // Protracker's and ScreamTracker's pattern break
    if (event.fxt == xmpSetSpeed)
        cell.command = 'A';
    else if (event.fxt == xmpPatternBreak)
        cell.command = 'C';
    else if (event.fxt != 0 || event.fxp != 0)
        cell.command = '?';
    if (cell.command)
        cell.parameter = event.fxp;
    if (event.f2t != 0 || event.f2p != 0) {
        cell.command = '?';
        cell.parameter = unexpected + event.f2t;
    }
    return cell;
}

Side xmpSide(const xmp_channel& channel)
{
    // pan: 0x80 is the centre. libxmp's ScreamTracker loader gives left
    // channels 0x30 and right ones 0xC0, and a channel that is off (setting
    // 0xFF) the pan 0xFF without a mute flag (libxmp 4.5): it has no events,
    // so the loader has no need to mark it otherwise.
    constexpr int panOfChannelOff = 0xFF;
    if ((channel.flg & XMP_CHANNEL_MUTE) || channel.pan == panOfChannelOff)
        return Side::off;
    if (channel.pan < 0x80)
        return Side::left;
    if (channel.pan > 0x80)
        return Side::right;
    return Side::off;
}

}  // namespace

ModuleView readWithOpenMpt(const Bytes& module)
{
    std::ostringstream log;
    openmpt::module_ext m = loadOpenMpt(module, log);
    ModuleView view;
    for (int o = 0; o < m.get_num_orders(); ++o)
        view.orders.push_back(m.get_order_pattern(o));
    view.patternCount = m.get_num_patterns();
    for (int p = 0; p < view.patternCount; ++p) {
        auto& rows = view.patterns.emplace_back();
        for (int r = 0; r < m.get_pattern_num_rows(p); ++r) {
            auto& cells = rows.emplace_back();
            for (int c = 0; c < m.get_num_channels(); ++c)
                cells.push_back(openMptCell(m, p, r, c));
        }
    }
    const std::vector<std::string> names = m.get_sample_names();
    for (std::size_t k = 0; k < names.size(); ++k)
        view.samples.push_back({names[k], {}, {}, {}, {}, {}, openMptSampleSound(module, static_cast<int>(k))});
    view.initialSpeed = m.get_current_speed();
    for (int c = 0; c < m.get_num_channels(); ++c)
        view.channels.push_back(openMptSide(m, c));
    view.loadMessages = log.str();
    return view;
}

ModuleView readWithXmp(const Bytes& module)
{
    XmpContext xmp;
    if (int result = xmp_load_module_from_memory(xmp.context, module.data(), static_cast<long>(module.size()));
        result != 0)
        throw std::runtime_error("libxmp cannot load the module: error " + std::to_string(-result));
    xmp.loaded = true;
    xmp_module_info info;
    xmp_get_module_info(xmp.context, &info);
    const xmp_module& mod = *info.mod;

    ModuleView view;
    view.orders.assign(mod.xxo, mod.xxo + mod.len);
    view.patternCount = mod.pat;
    for (int p = 0; p < mod.pat; ++p) {
        const xmp_pattern& pattern = *mod.xxp[p];
        auto& rows = view.patterns.emplace_back();
        for (int r = 0; r < pattern.rows; ++r) {
            auto& cells = rows.emplace_back();
            for (int c = 0; c < mod.chn; ++c)
                cells.push_back(xmpCell(mod.xxt[pattern.index[c]]->event[r]));
        }
    }
    // Each instrument slot is an xmp instrument, which holds the slot's name
    // and default volume, and names its sample record (none for a slot
    // without a sample).
    for (int i = 0; i < mod.ins; ++i) {
        const xmp_instrument& instrument = mod.xxi[i];
        Sample sample;
        sample.name = instrument.name;
        if (instrument.nsm > 0) {
            const xmp_sample& record = mod.xxs[instrument.sub[0].sid];
            sample.length = static_cast<std::size_t>(record.len);
            sample.loops = (record.flg & XMP_SAMPLE_LOOP) != 0;
            sample.loopStart = static_cast<std::size_t>(record.lps);
            sample.loopEnd = static_cast<std::size_t>(record.lpe);
            sample.defaultVolume = instrument.sub[0].vol;
        } else {
            sample.length = 0;
            sample.loops = false;
        }
        view.samples.push_back(sample);
    }
    view.initialSpeed = mod.spd;
    for (int c = 0; c < mod.chn; ++c)
        view.channels.push_back(xmpSide(mod.xxc[c]));
    return view;
}

float openMptPeak(const Bytes& module, double seconds)
{
    std::ostringstream ignored;
    openmpt::module_ext m = loadOpenMpt(module, ignored);
    constexpr int rate = 44100;
    std::vector<float> left(static_cast<std::size_t>(rate * seconds));
    std::vector<float> right(left.size());
    const std::size_t frames = m.read(rate, left.size(), left.data(), right.data());
    float peak = 0;
    for (std::size_t i = 0; i < frames; ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}

}  // namespace players
