// SPDX-License-Identifier: GPL-3.0-or-later
// The machine state: the header, the parts in order, taking and restoring.
#include "machine/machine_state.h"

#include <cstring>

#include "core/cpu.h"
#include "host/host.h"
#include "input/kb_cgenie.h"
#include "machine/cpu_state.h"
#include "machine/autostart.h"
#include "machine/machine.h"
#include "machine/mem_cgenie.h"
#include "machine/state_io.h"
#include "machine/trap_cgenie.h"
#include "media/disk_drives.h"
#include "media/printer.h"
#include "media/tape.h"
#include "media/user_file.h"
#include "media/wd1771.h"
#include "sound/beeper.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "video/crtc.h"
#include "video/video_cgenie.h"
#include "video/video_cycles.h"

namespace {

// Packs the running machine into one byte vector and puts such a vector back only after all of it
// has been accepted. Taking writes the header, the configuration and each table entry's save
// output, and closes with a hash. Restoring splits the bytes with read_layout, compares
// configurations, then runs every part's load before the first apply. Between those two steps the
// parsed values wait in the modules' own holding copies, so a refusal has to call discard on the
// parts already loaded. The file functions wrap these two paths and report on the status bar.
constexpr char magic[8] = {'P', 'R', 'Z', 'S', 'T', 'A', 'T', 'E'};
constexpr char configuration_tag[4] = {'C', 'O', 'N', 'F'};
constexpr char end_tag[4] = {'E', 'N', 'D', ' '};

// In the order they are written and applied. The media come first: closing a recording or
// swapping a tape touches the sound and the ROM's trap bytes, which the later parts then put
// as the state has them. The frame driver's part follows the processor's.
const StatePart* const parts[] = {
    &tape_state_part,  &wd1771_state_part, &z80_state_part,    &memory_state_part,
    &trap_state_part,  &crtc_state_part,   &video_state_part,  &video_cycles_state_part,
    &sound_state_part, &ym2149_state_part, &beeper_state_part, &keyboard_state_part,
    &printer_state_part, &machine_state_part,
};

// What a state must match of the running machine.
struct Configuration {
    // Used only in the refusal message; differences does not compare it, so renaming a
    // configuration does not lock out its states.
    char name[32];
    uint32_t basic_rom, expansion_rom, char_rom, ram, clock, screen_freq, palette, psg_divider;
    // The choice numbers alone cannot tell two custom files apart: both are basic_rom 3, and only
    // the hash shows that the contents changed.
    uint64_t basic_hash, expansion_hash, charset_hash;
};

// Describes the machine as it runs now, in a form where equal machines give equal fields. RAM size
// and clock come from the live hardware values, not from the configuration table.
Configuration running_configuration() {
    const MachineConfig& c = machine_cfg[active_machine_cfg];
    Configuration k{};
    std::memcpy(k.name, c.name, sizeof k.name);
    k.name[sizeof k.name - 1] = '\0';
    k.basic_rom = c.basic_rom;
    k.expansion_rom = c.expansion_rom;
    k.char_rom = c.char_rom;
    // Any non-zero setup code means 32 KB, so codes 1 and 2 must both become 1 or equal machines
    // would be refused.
    k.ram = memory_get_active_setup() != 0 ? 1 : 0;
    k.clock = static_cast<uint32_t>(z80_state.clock);
    k.screen_freq = c.screen_freq;
    k.palette = c.palette & 1;
    k.psg_divider = c.psg_divider;
    // Hashes the ROM copy without tape traps; the live ROM in memory may be patched, and the hash
    // would then depend on whether traps are installed.
    k.basic_hash = state_hash(source_rom_pointer(), 0x4000);
    k.expansion_hash = state_hash(current_eprom, sizeof current_eprom);
    k.charset_hash = state_hash(current_charset, sizeof current_charset);
    return k;
}

// One field list serves both directions: a StateIo built on a vector writes, one built on a
// pointer and size reads. Changing the order or a width changes the file layout and so needs a new
// MACHINE_STATE_VERSION.
void configuration_fields(StateIo& io, Configuration& k) {
    io.bytes(k.name, sizeof k.name);
    io.num(k.basic_rom), io.num(k.expansion_rom), io.num(k.char_rom), io.num(k.ram);
    io.num(k.clock), io.num(k.screen_freq), io.num(k.palette), io.num(k.psg_divider);
    io.num(k.basic_hash), io.num(k.expansion_hash), io.num(k.charset_hash);
}

// What differs, for the message: "" when nothing does.
std::string differences(const Configuration& state, const Configuration& now) {
    std::string list;
    auto differs = [&](bool d, const char* what) {
        if (!d) return;
        if (!list.empty()) list += ", ";
        list += what;
    };
    // A different choice and a different image count as one difference, so the name appears once
    // in the list.
    differs(state.basic_rom != now.basic_rom || state.basic_hash != now.basic_hash, "BASIC ROM");
    differs(state.expansion_rom != now.expansion_rom || state.expansion_hash != now.expansion_hash,
            "expansion ROM");
    differs(state.char_rom != now.char_rom || state.charset_hash != now.charset_hash,
            "character set");
    differs(state.ram != now.ram, "RAM size");
    differs(state.clock != now.clock, "clock");
    differs(state.screen_freq != now.screen_freq, "screen frequency");
    differs(state.palette != now.palette, "palette");
    differs(state.psg_divider != now.psg_divider, "sound generator clock");
    return list;
}

// Appends tag, length and the bytes that save produces. The length is unknown until save has run,
// so four bytes are reserved and filled in afterwards. For the configuration that is 32 + 8 x 4 +
// 3 x 8 = 88.
void put_part(std::vector<uint8_t>& out, const char tag[4], void (*save)(StateIo&)) {
    out.insert(out.end(), tag, tag + 4);
    // An offset, not a pointer: the vector may move its storage while save appends.
    const size_t at = out.size();
    out.resize(at + 4);
    StateIo io(out);
    save(io);
    const uint32_t length = static_cast<uint32_t>(out.size() - at - 4);
    std::memcpy(out.data() + at, &length, 4);
}

void save_configuration(StateIo& io) {
    Configuration k = running_configuration();
    configuration_fields(io, k);
}

// Walks the header and the parts without parsing them: the configuration block and each
// part's tag and bytes, in order. False when the layout is broken (`why` says how).
struct Layout {
    uint32_t version = 0;
    // This and the part pointers point into the caller's data, which must outlive the Layout.
    const uint8_t* configuration = nullptr;
    uint32_t configuration_size = 0;
    struct Part {
        const uint8_t* bytes;
        uint32_t size;
        char tag[4];
    };
    std::vector<Part> parts;
    // A wrong hash does not make read_layout fail; each caller has to test this itself.
    bool check_ok = false;
};

bool read_layout(const uint8_t* data, size_t size, Layout& l, std::string& why) {
    if (!data || size < sizeof magic || std::memcmp(data, magic, sizeof magic) != 0) {
        why = "it is not a Prismora machine state";
        return false;
    }
    size_t pos = sizeof magic;
    auto number = [&](uint32_t& v) {
        // pos never passes size, so the subtraction cannot wrap around.
        if (size - pos < 4) return false;
        // Copied because a number after a part of odd length may be unaligned.
        std::memcpy(&v, data + pos, 4);
        pos += 4;
        return true;
    };
    const std::string cut = "it is damaged (cut short)";
    if (!number(l.version)) {
        why = cut;
        return false;
    }
    if (l.version != MACHINE_STATE_VERSION) {
        why = "it was written by another version of Prismora (state version " +
              std::to_string(l.version) + "; this one reads version " +
              std::to_string(MACHINE_STATE_VERSION) + ")";
        return false;
    }
    for (;;) {
        Layout::Part p{};
        if (size - pos < 4) {
            why = cut;
            return false;
        }
        std::memcpy(p.tag, data + pos, 4);
        pos += 4;
        // Comparing with the bytes left, instead of adding p.size to pos, keeps a huge length from
        // overflowing.
        if (!number(p.size) || p.size > size - pos) {
            why = cut;
            return false;
        }
        p.bytes = data + pos;
        if (std::memcmp(p.tag, end_tag, 4) == 0) {
            uint64_t check = 0;
            // The end block must be the last thing in the data; trailing bytes are refused as
            // well.
            if (p.size != sizeof check || pos + sizeof check != size) {
                why = "it is damaged (its end is not where it should be)";
                return false;
            }
            std::memcpy(&check, p.bytes, sizeof check);
            // pos is already past the end block's tag and length, so 8 is taken off. With the tag
            // at offset 1000, pos is 1008, the hash covers bytes 0 to 999 and the size must be
            // 1016.
            l.check_ok = check == state_hash(data, pos - 8);
            return true;
        }
        if (l.configuration == nullptr) {
            if (std::memcmp(p.tag, configuration_tag, 4) != 0) {
                why = "it is damaged (no configuration)";
                return false;
            }
            l.configuration = p.bytes;
            l.configuration_size = p.size;
        } else {
            l.parts.push_back(p);
        }
        pos += p.size;
    }
}

} // namespace

void machine_state_take(std::vector<uint8_t>& out) {
    out.clear();
    out.insert(out.end(), magic, magic + sizeof magic);
    uint32_t version = MACHINE_STATE_VERSION;
    StateIo io(out);
    io.num(version);
    put_part(out, configuration_tag, save_configuration);
    for (const StatePart* p : parts) put_part(out, p->tag, p->save);
    // Computed before the end tag is appended, because read_layout hashes only up to that tag.
    uint64_t check = state_hash(out.data(), out.size());
    uint32_t length = sizeof check;
    io.bytes(const_cast<char*>(end_tag), 4);
    io.num(length), io.num(check);
}

int (*machine_state_drop_question)(uint32_t drives, std::string& why) = main_disk_confirm_drop;

// `why` must come in empty: after loading, any text in it counts as a refusal.
int machine_state_restore(const uint8_t* data, size_t size, std::string& why, bool* cancelled) {
    if (cancelled) *cancelled = false;
    Layout l;
    if (!read_layout(data, size, l, why)) return 0;
    Configuration state{}, now = running_configuration();
    {
        StateIo io(l.configuration, l.configuration_size);
        configuration_fields(io, state);
        if (!io.ok() || io.remaining() != 0) {
            why = "it is damaged (its configuration)";
            return 0;
        }
    }
    // The name comes from the data and may lack its terminator, yet it is printed as a C string
    // below.
    state.name[sizeof state.name - 1] = '\0';
    const std::string differ = differences(state, now);
    if (!differ.empty()) {
        // A comma in the list means several differences, which picks the verb: "the clock
        // differs", but "the clock, palette differ".
        why = std::string("it was taken on another machine configuration (") + state.name +
              "; the " + differ + " differ" + (differ.find(',') == std::string::npos ? "s" : "") +
              "); choose that configuration first";
        return 0;
    }
    // Tested after the configuration, so a state that fails both tests is reported as belonging to
    // another configuration.
    if (!l.check_ok) {
        why = "it is damaged (its check value does not match)";
        return 0;
    }
    constexpr size_t count = sizeof parts / sizeof parts[0];
    // Also keeps the index into l.parts in range in the loop below.
    if (l.parts.size() != count) {
        why = "it is damaged (it has " + std::to_string(l.parts.size()) + " parts, not " +
              std::to_string(count) + ")";
        return 0;
    }
    // Counts the parts whose load has been called, which are the ones to discard on failure. A tag
    // mismatch at index 3 leaves it at 3, since that part was never touched; a failed load there
    // makes it 4.
    size_t loaded = 0;
    for (; loaded < count; ++loaded) {
        const StatePart& p = *parts[loaded];
        const Layout::Part& b = l.parts[loaded];
        if (std::memcmp(p.tag, b.tag, 4) != 0) {
            why = "it is damaged (part " + std::string(b.tag, 4) + " where " +
                  std::string(p.tag, 4) + " belongs)";
            break;
        }
        StateIo io(b.bytes, b.size);
        // Leftover bytes are as wrong as missing ones: they mean that the part was written with
        // another set of fields.
        const bool good = p.load(io) && io.ok() && io.remaining() == 0;
        if (!good) {
            why = !io.reason().empty() ? io.reason()
                                       : "it is damaged (its part " + std::string(p.tag, 4) +
                                             " holds what the machine cannot)";
            ++loaded; // this one may have taken something too
            break;
        }
    }
    // Changes to a disk that its file does not have yet are not dropped without a word.
    const uint32_t drops = loaded == count && why.empty() ? wd1771_state_drops_changes() : 0;
    if (drops && machine_state_drop_question && !machine_state_drop_question(drops, why)) {
        // The question may refuse without a reason; `why` must still be filled, since the test
        // below recognises the refusal by it.
        if (why.empty()) why = "the changes to the disk that are not saved yet were kept";
        if (cancelled) *cancelled = true;
    }
    if (loaded < count || !why.empty()) {
        for (size_t i = 0; i < loaded; ++i)
            if (parts[i]->discard) parts[i]->discard();
        return 0;
    }
    autostart_cancel(); // a load waiting for its frames waited on the machine that goes
    // apply returns nothing and there is no way back from here, so whatever can refuse a state
    // belongs in load.
    for (const StatePart* p : parts) p->apply();
    return 1;
}

int machine_state_read_file(const char* path, std::vector<uint8_t>& data, std::string& why) {
    if (!path || !*path) {
        why = "the file name is empty";
        return 0;
    }
    return user_file_read_all(path, MACHINE_STATE_MAX_BYTES, data, why);
}

int machine_state_save(const char* path) {
    std::vector<uint8_t> data;
    machine_state_take(data);
    std::string why;
    // An empty path skips the write and leaves `why` empty, which the message below turns into its
    // own reason.
    if (!path || !*path || !user_file_save(path, data.data(), data.size(), why)) {
        StatusBarFailure("Could not save the machine state to %s: %s", path ? path : "",
                         why.empty() ? "the file name is empty" : why.c_str());
        return 0;
    }
    StatusBarText("Machine state saved: %s", path);
    return 1;
}

int machine_state_load(const char* path) {
    std::vector<uint8_t> data;
    std::string why;
    // The restore runs only if the read succeeded; either one leaves its reason in `why` for the
    // same message.
    if (!machine_state_read_file(path, data, why) ||
        !machine_state_restore(data.data(), data.size(), why)) {
        StatusBarText("Machine state %s not loaded: %s. The machine runs on as it was.",
                      path ? path : "", why.c_str());
        return 0;
    }
    StatusBarText("Machine state loaded: %s", path);
    return 1;
}

int machine_state_picture(const uint8_t* data, size_t size, uint8_t* picture) {
    Layout l;
    std::string why;
    // Here a wrong check value is refused at once, as no later step would notice damaged picture
    // bytes.
    if (!read_layout(data, size, l, why) || !l.check_ok) return 0;
    for (const Layout::Part& p : l.parts)
        if (std::memcmp(p.tag, video_state_part.tag, 4) == 0)
            return video_state_picture(p.bytes, p.size, picture);
    return 0;
}

