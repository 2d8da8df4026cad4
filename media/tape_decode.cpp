// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding recordings as the ROM reads them.
#include "media/tape_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host.h"
#include "media/cas.h"
#include "media/tape.h"
#include "media/user_file.h"

namespace {

// The ROM's bit reader, in processor cycles.
constexpr double look_cycles = 38;  // between two looks at the level while waiting for a change
constexpr double first_look = 22;   // from taking the level to the first look
constexpr double seen_late = 19;    // a change is seen this long after it, on average
constexpr double usual_sample = 1423; // from seeing the change to looking again, at timing 105
constexpr int usual_timing = 105;
constexpr double timing_step = 13;  // cycles more for each step of the timing byte
// From the second look at a bit to taking the level the next bit starts from.
constexpr double between_bits = 107;
constexpr double leader_kept = 133, leader_lost = 120, leader_done = 128, sync_bit = 113;
constexpr double after_sync = 276; // before the byte after the sync byte
// After each byte of a machine-code program, as SYSTEM's loader goes on to the next.
constexpr double after_kind = 199, after_first_letter = 283, after_passed_over = 192;
constexpr double after_block_mark = 187, after_end_mark = 182, after_count = 182;
constexpr double after_address_low = 163, after_address_high = 197, after_data = 194;
constexpr double before_checksum = 189, after_checksum = 241, after_bad_checksum = 207;
constexpr double after_entry_low = 163;
// After each byte of a BASIC program, as CLOAD goes on.
constexpr double after_name = 204, after_byte = 332, after_zero = 399;

constexpr uint32_t rom_leader_matches = 128;
// Nothing the machine loads is longer than its address space.
constexpr uint32_t max_program_bytes = 0x10000 + 0x2000;

// The cell of the ROM's leader, AAh bytes: four 1 cells, four 0 cells and a byte's end, in
// processor cycles at the machine's standard clock.
constexpr double rom_clock_hz = TAPE_DECODE_STANDARD_CLOCK_HZ;
constexpr double leader_cell_seconds = (4 * 2093.0 + 4 * 2026.0 + 120) / 8 / rom_clock_hz;
// A leader's cells further off than this are the machine's at another speed, and the deck's
// speed is set to make them the machine's (the writers differ by 2%: the open firmware's cells
// are 1.9% longer than the ROM's; and a recording of whole samples a stretch moves them by
// half a percent and more); further off than the limit, they are no leader of the machine's
// format.
constexpr double speed_tolerance = 0.03, speed_limit = 0.10;

double sample_delay_of(int timing) { return usual_sample + timing_step * (timing - usual_timing); }

enum Phase { Hunt, Sync, Data };
// The parts of a machine-code program after its kind byte, and of a BASIC program.
enum Part { FirstLetter, Mark, Count, AddressLow, AddressHigh, Block, Checksum, EntryLow, EntryHigh, Basic };

// The pattern is complemented after each match, so in an unbroken run of alternating bits every
// further bit matches again. A bit that does not fit leaves the count and the pattern as they are,
// so the matches need not be consecutive.
void start_hunt(TapeDecoder& d) {
    d.phase = Hunt;
    d.pattern = 0xAA;
    d.matches = rom_leader_matches;
}

// The timing byte a machine-code program's own code sets, or 0.
uint8_t timing_set_by(const std::vector<uint8_t>& code) {
    for (size_t i = 0; i + 5 <= code.size(); ++i) {
        const uint8_t* c = code.data() + i;
        if (c[0] == 0x3E && c[2] == 0x32 && c[3] == 0x12 && c[4] == 0x43 && c[1]) return c[1];
        if (c[0] == 0x21 && c[1] == 0x12 && c[2] == 0x43 && c[3] == 0x36 && c[4]) return c[4];
    }
    return 0;
}

// The program's bytes after its name byte, up to the first three zeros in a row; 0 when
// they never come.
size_t basic_length(const uint8_t* p, size_t n) {
    uint32_t zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        zeros = p[i] == 0 ? zeros + 1 : 0;
        if (zeros == 3) return i + 1;
    }
    return 0;
}

void finish_program(TapeDecoder& d, bool complete) {
    TapeProgram& p = d.program;
    p.complete = complete;
    p.end = d.clock_hz > 0 ? d.ref / d.clock_hz : 0;
    const size_t body = d.sync_end + 1; // the byte after the kind (or name) byte
    if (p.kind == CAS_KIND_SYSTEM) {
        p.timing = timing_set_by(d.code);
        // A BASIC program saved under the name "U" starts as machine code does; what is
        // no sound machine code but chains as BASIC is that.
        if (!tape_program_sound(p) && p.cas.size() > body) {
            const size_t n = basic_length(p.cas.data() + body, p.cas.size() - body);
            if (n && cas_basic_chain_ok(p.cas.data() + body, n)) {
                TapeProgram basic;
                basic.kind = CAS_KIND_BASIC;
                basic.name = "U";
                basic.cas.assign(p.cas.begin(), p.cas.begin() + static_cast<long>(body + n));
                basic.complete = true;
                basic.seconds = p.seconds;
                basic.end = p.end;
                p = std::move(basic);
            }
        }
    } else if (complete) {
        p.links_broken = !cas_basic_chain_ok(p.cas.data() + body, p.cas.size() - body);
    }
    d.out.programs.push_back(std::move(p));
    d.program = TapeProgram{};
    d.code.clear();
    d.program_end = d.ref;
    d.edges_at_end = d.edges_seen;
    d.leader_after = false;
    start_hunt(d);
    if (d.limits.programs && d.out.programs.size() >= d.limits.programs && d.stop_after == 0)
        d.stop_after = d.ref + 10 * d.clock_hz;
    if (d.limits.header_only) d.done = true;
}

// A byte of a machine-code program after its kind byte, as SYSTEM's loader takes it; sets
// the time its code takes before the next byte.
void system_byte(TapeDecoder& d, uint8_t b) {
    TapeProgram& p = d.program;
    switch (d.part) {
    case FirstLetter:
        p.name += static_cast<char>(b);
        d.names = 1;
        d.part = Mark;
        d.after_byte = after_first_letter;
        break;
    case Mark:
        if (b == CAS_BLOCK) {
            d.names = 6;
            d.part = Count;
            d.after_byte = after_block_mark;
        } else if (b == CAS_END) {
            d.names = 6;
            d.part = EntryLow;
            d.after_byte = after_end_mark;
        } else {
            // The loader passes over what is no mark: the rest of the name, then damage.
            if (d.names < 6) {
                p.name += static_cast<char>(b);
                ++d.names;
            } else if (++p.skipped > max_program_bytes) {
                finish_program(d, false); // this is no program
                return;
            }
            d.after_byte = after_passed_over;
        }
        break;
    case Count:
        d.left = b ? b : 256;
        d.part = AddressLow;
        d.after_byte = after_count;
        break;
    case AddressLow:
        d.address = b;
        d.part = AddressHigh;
        d.after_byte = after_address_low;
        break;
    case AddressHigh:
        d.address = static_cast<uint16_t>(d.address | (b << 8));
        d.sum = static_cast<uint8_t>((d.address & 0xFF) + (d.address >> 8));
        d.part = Block;
        d.after_byte = after_address_high;
        break;
    case Block:
        d.sum = static_cast<uint8_t>(d.sum + b);
        d.code.push_back(b);
        if (--d.left == 0) {
            d.part = Checksum;
            d.after_byte = before_checksum;
        } else {
            d.after_byte = after_data;
        }
        break;
    case Checksum: {
        ++p.blocks;
        const bool right = b == d.sum;
        if (!right && p.bad_blocks++ == 0) p.first_bad = d.address;
        d.part = Mark;
        d.after_byte = right ? after_checksum : after_bad_checksum;
        break;
    }
    case EntryLow:
        p.entry = b;
        d.part = EntryHigh;
        d.after_byte = after_entry_low;
        break;
    case EntryHigh:
        p.entry = static_cast<uint16_t>(p.entry | (b << 8));
        finish_program(d, true);
        break;
    default: break;
    }
}

// A byte after the sync byte.
void program_byte(TapeDecoder& d, uint8_t b) {
    TapeProgram& p = d.program;
    p.cas.push_back(b);
    const size_t after_sync_bytes = p.cas.size() - d.sync_end;
    if (after_sync_bytes == 1) {
        d.zeros = 0;
        if (b == CAS_SYSTEM) {
            p.kind = CAS_KIND_SYSTEM;
            d.part = FirstLetter;
            d.after_byte = after_kind;
        } else {
            p.kind = CAS_KIND_BASIC;
            p.name = std::string(1, static_cast<char>(b));
            d.part = Basic;
            d.after_byte = after_name;
        }
        return;
    }
    if (p.kind == CAS_KIND_SYSTEM) {
        system_byte(d, b);
    } else {
        // CLOAD stops after three zero bytes in a row.
        d.zeros = b == 0 ? d.zeros + 1 : 0;
        d.after_byte = b ? after_byte : after_zero;
        if (d.zeros == 3) {
            finish_program(d, true);
            return;
        }
    }
    if (d.done || d.phase != Data) return;
    if (after_sync_bytes > max_program_bytes) {
        finish_program(d, false);
        return;
    }
    if (d.limits.header_only && after_sync_bytes >= 8) finish_program(d, false); // enough to tell
}

// Takes a bit the ROM read; the time from its second look to the next bit's first.
double take_bit(TapeDecoder& d, uint8_t bit) {
    // The leader's length: how many bits in a row differ from the one before.
    uint32_t run = bit != d.last_bit ? d.alternating[0] + 1 : 1;
    for (int i = 8; i > 0; --i) d.alternating[i] = d.alternating[i - 1];
    d.alternating[0] = run;
    d.last_bit = bit;
    d.shift = static_cast<uint8_t>((d.shift << 1) | bit);
    switch (d.phase) {
    case Hunt:
        if (d.shift == d.pattern) {
            d.pattern = static_cast<uint8_t>(~d.pattern);
            if (--d.matches == 0) {
                d.phase = Sync;
                d.leader_after = true;
                if (d.stop_after > 0) d.done = true; // the next program: past the limit
                return leader_done;
            }
            return leader_kept;
        }
        d.pattern = 0xAA;
        d.matches = rom_leader_matches;
        return leader_lost;
    case Sync:
        if (d.shift == CAS_SYNC) {
            // The leader's bits end where the sync byte's eight begin; its bytes are the
            // nearest whole number of them (a bit or two is lost where a recording starts).
            uint32_t leader = (d.alternating[8] + 4) / 8;
            d.program = TapeProgram{};
            d.code.clear();
            d.program.cas.assign(leader ? leader : 1, CAS_LEADER);
            d.program.cas.push_back(CAS_SYNC);
            d.program.seconds = d.clock_hz > 0 ? d.ref / d.clock_hz : 0;
            d.sync_end = static_cast<uint32_t>(d.program.cas.size());
            d.byte_bits = 0;
            d.phase = Data;
            return after_sync;
        }
        return sync_bit;
    default:
        d.byte = static_cast<uint8_t>((d.byte << 1) | bit);
        if (++d.byte_bits < 8) return between_bits;
        d.byte_bits = 0;
        d.after_byte = between_bits;
        program_byte(d, d.byte);
        return d.after_byte;
    }
}

uint8_t level_at(const TapeDecoder& d, double t) {
    uint8_t l = d.level;
    for (double e : d.edges) {
        if (e > t) break;
        l ^= 1;
    }
    return l;
}

// The first change after t, or a negative time when none is known.
double change_after(const TapeDecoder& d, double t) {
    for (double e : d.edges)
        if (e > t) return e;
    return -1;
}

enum class Read { Zero, One, Wait, End };

// A bit as the ROM's reader takes it from d.ref on: Wait until the changes it needs are known,
// End when the tape ends first. `sample` is the time of its second look.
Read read_bit(TapeDecoder& d, double& sample) {
    while (!d.edges.empty() && d.edges.front() <= d.ref) {
        d.level ^= 1;
        d.edges.pop_front();
    }
    const uint8_t from = d.level;
    double look = d.ref + first_look;
    bool first = true;
    for (;;) {
        if (!d.ended && look >= d.known) return Read::Wait;
        if (level_at(d, look) != from) break;
        const double next = change_after(d, look);
        if (next < 0) return d.ended ? Read::End : Read::Wait;
        if (first)
            look = next + seen_late;
        else
            look += look_cycles * std::max(1.0, std::ceil((next - look) / look_cycles));
        first = false;
    }
    const double delay = d.later_timing && d.ref >= d.later_from ? sample_delay_of(d.later_timing) : d.sample_delay;
    sample = look + delay;
    if (!d.ended && sample >= d.known) return Read::Wait;
    return level_at(d, sample) != level_at(d, look) ? Read::One : Read::Zero;
}

void run(TapeDecoder& d) {
    while (!d.done) {
        double sample = 0;
        const Read r = read_bit(d, sample);
        if (r == Read::Wait || r == Read::End) return;
        d.ref = sample + take_bit(d, r == Read::One ? 1 : 0);
    }
}

} // namespace

void tape_decoder_start(TapeDecoder& d, double clock_hz, const TapeDecodeLimits& limits) {
    d = TapeDecoder{};
    d.clock_hz = clock_hz > 0 ? clock_hz : rom_clock_hz;
    d.sample_delay = usual_sample;
    d.limits = limits;
    start_hunt(d);
}

void tape_decoder_edge(TapeDecoder& d, double cycle) {
    if (d.done || d.ended) return;
    if ((d.stop_after > 0 && cycle > d.stop_after) ||
        (d.limits.search_seconds > 0 && d.out.programs.empty() && d.phase == Hunt &&
         cycle > d.limits.search_seconds * d.clock_hz)) {
        d.done = true;
        return;
    }
    if (cycle < d.known) cycle = d.known;
    d.edges.push_back(cycle);
    d.known = cycle;
    ++d.edges_seen;
    run(d);
}

void tape_decoder_end(TapeDecoder& d, double cycle) {
    if (!d.ended) {
        d.ended = true;
        if (cycle > d.known) d.known = cycle;
        run(d);
    }
    if (!d.done && d.phase == Data && d.program.cas.size() > d.sync_end) finish_program(d, false);
    // A sound machine-code program followed by a stretch of signal that holds no leader of the
    // machine's format is a loader of its own.
    if (!d.out.programs.empty()) {
        TapeProgram& last = d.out.programs.back();
        if (last.kind == CAS_KIND_SYSTEM && tape_program_sound(last) && !d.leader_after &&
            d.edges_seen - d.edges_at_end > 1000)
            last.loader = true;
    }
    d.out.seconds = d.clock_hz > 0 ? d.known / d.clock_hz : 0;
}

namespace {

// Where a recording read one way has its first leader of the machine's format, and the
// length of the leader's cells there.
struct Survey {
    bool found = false;
    double start = 0; // seconds
    double cell = 0;  // seconds
};

constexpr double survey_search_seconds = 180;
constexpr size_t leader_intervals = 600, window = 48;

Survey survey(TapeSource& src, const TapeEdgeSetup& setup) {
    Survey s;
    TapeEdges e;
    tape_edges_start(e, src, setup);
    const double per_tick = 1.0 / static_cast<double>(e.tick_hz);
    std::vector<double> gaps; // the intervals since the leader looked for started
    double last = -1, run_total = 0, cell = 0;
    size_t run_count = 0, run_wholes = 0;
    TapeEdge edge;
    while (!s.found && tape_edges_next(e, edge)) {
        if (edge.stop) continue;
        const double t = static_cast<double>(edge.tick) * per_tick;
        if (t > survey_search_seconds) break;
        if (last < 0) {
            last = t;
            continue;
        }
        const double gap = t - last;
        last = t;
        // A leader: intervals of half and whole cells, AAh bytes of twelve intervals in
        // eight cells. The cell is measured by that count, not by the intervals' lengths,
        // which a recording of few samples a cell makes a sample longer or shorter.
        if (run_count) {
            const double r = gap / cell;
            const bool half = r > 0.25 && r < 0.75, whole = r >= 0.75 && r < 1.6;
            if (half || whole) {
                run_total += gap;
                run_wholes += whole ? 1 : 0;
                cell = run_total * 3 / (2.0 * static_cast<double>(++run_count));
                if (run_count >= leader_intervals) {
                    // a third of the intervals are whole cells
                    const double off = cell / leader_cell_seconds - 1;
                    const double wholes = static_cast<double>(run_wholes) / static_cast<double>(run_count);
                    if (std::fabs(off) <= speed_limit + 0.15 && wholes > 0.2 && wholes < 0.5) {
                        s.found = true;
                        s.cell = cell;
                        s.start = t - run_total;
                    }
                    run_count = 0;
                }
                continue;
            }
            run_count = 0;
        }
        gaps.push_back(gap);
        if (gaps.size() < window) continue;
        // A new run may start at the last `window` intervals.
        double total = 0;
        for (size_t i = gaps.size() - window; i < gaps.size(); ++i) total += gaps[i];
        const double c = total * 3 / (2.0 * window);
        size_t wholes = 0;
        bool fits = c > 0;
        for (size_t i = gaps.size() - window; i < gaps.size() && fits; ++i) {
            const double r = gaps[i] / c;
            const bool half = r > 0.25 && r < 0.75, whole = r >= 0.75 && r < 1.6;
            fits = half || whole;
            wholes += whole ? 1 : 0;
        }
        if (fits) {
            run_total = total;
            run_wholes = wholes;
            cell = c;
            run_count = window;
            gaps.clear();
        } else if (gaps.size() > 4 * window) {
            gaps.erase(gaps.begin(), gaps.end() - window);
        }
    }
    return s;
}

TapeDecoding decode_once(TapeSource& src, const TapeEdgeSetup& setup, double clock_hz,
                         const TapeDecodeLimits& limits, uint8_t later_timing, double later_from,
                         double* later_end);

// How well a first program was read: sound first, then whole, then with fewer bad blocks and
// bytes passed over, then further.
bool read_better(const TapeDecoding& a, const TapeDecoding& b) {
    if (a.programs.empty()) return false;
    if (b.programs.empty()) return true;
    const TapeProgram &p = a.programs.front(), &q = b.programs.front();
    if (tape_program_sound(p) != tape_program_sound(q)) return tape_program_sound(p);
    if (p.complete != q.complete) return p.complete;
    if (p.bad_blocks + p.skipped != q.bad_blocks + q.skipped) return p.bad_blocks + p.skipped < q.bad_blocks + q.skipped;
    return p.cas.size() > q.cas.size();
}

} // namespace

TapeEdgeSetup tape_decode_setup(TapeSource& src, int level, bool correct_speed, TapeDecoding* read) {
    if (read) *read = TapeDecoding{};
    TapeEdgeSetup setup;
    setup.level = level;
    const bool samples = src.kind != TapeSourceKind::Tzx;
    TapeEdgeSetup crossing = setup;
    crossing.method = TapeEdgeMethod::Crossing;
    Survey leader = survey(src, setup);
    if (!leader.found && level == 0 && samples) leader = survey(src, crossing);
    if (!leader.found) return setup;
    const double speed = leader.cell / leader_cell_seconds;
    if (correct_speed && std::fabs(speed - 1) > speed_tolerance && std::fabs(speed - 1) <= speed_limit)
        setup.speed = crossing.speed = speed;
    if (level != 0 || !samples) return setup;
    // The comparator that reads the first program as the machine's format has it: following
    // the level, unless following the crossings reads it better.
    TapeDecodeLimits first;
    first.programs = 1;
    first.search_seconds = survey_search_seconds;
    auto chosen = [read](const TapeEdgeSetup& how, TapeDecoding& found) {
        if (read) *read = std::move(found);
        return how;
    };
    TapeDecoding by_level = decode_once(src, setup, rom_clock_hz, first, 0, 0, nullptr);
    if (!by_level.programs.empty() && tape_program_sound(by_level.programs.front())) return chosen(setup, by_level);
    TapeDecoding by_crossing = decode_once(src, crossing, rom_clock_hz, first, 0, 0, nullptr);
    if (!by_crossing.programs.empty() && tape_program_sound(by_crossing.programs.front()))
        return chosen(crossing, by_crossing);
    // Neither: the crossings taken as the machine's cells, where that reads it better.
    TapeEdgeSetup cells = crossing;
    cells.method = TapeEdgeMethod::Cells;
    cells.cell = leader.cell;
    TapeDecoding by_cells = decode_once(src, cells, rom_clock_hz, first, 0, 0, nullptr);
    if (read_better(by_cells, by_level) && read_better(by_cells, by_crossing)) return chosen(cells, by_cells);
    return read_better(by_crossing, by_level) ? chosen(crossing, by_crossing) : chosen(setup, by_level);
}

namespace {

TapeDecoding decode_once(TapeSource& src, const TapeEdgeSetup& setup, double clock_hz,
                         const TapeDecodeLimits& limits, uint8_t later_timing, double later_from,
                         double* later_end) {
    TapeEdges e;
    tape_edges_start(e, src, setup);
    TapeDecoder d;
    tape_decoder_start(d, clock_hz, limits);
    d.later_timing = later_timing;
    d.later_from = later_from;
    const double cycles_per_tick = clock_hz / (static_cast<double>(e.tick_hz) * setup.speed);
    const double most = limits.max_seconds > 0 ? limits.max_seconds * clock_hz : 0;
    double end = static_cast<double>(e.end_tick) * cycles_per_tick;
    if (most > 0 && most < end) end = most;
    TapeEdge edge;
    while (!d.done && tape_edges_next(e, edge)) {
        if (edge.stop) continue; // played on at once
        const double cycle = static_cast<double>(edge.tick) * cycles_per_tick;
        if (cycle > end) break;
        tape_decoder_edge(d, cycle);
    }
    tape_decoder_end(d, end);
    if (later_end) *later_end = 0;
    // where the first sound machine-code program that sets the timing byte ends
    for (size_t i = 0; later_end && i < d.out.programs.size(); ++i) {
        const TapeProgram& p = d.out.programs[i];
        if (p.kind == CAS_KIND_SYSTEM && p.timing && tape_program_sound(p)) {
            *later_end = p.end;
            break;
        }
    }
    return std::move(d.out);
}

// The programs after the first one that sets the timing byte, and how many of them are sound.
size_t sound_after_loader(const TapeDecoding& found) {
    size_t i = 0;
    while (i < found.programs.size() && !(found.programs[i].kind == CAS_KIND_SYSTEM && found.programs[i].timing))
        ++i;
    size_t n = 0;
    for (++i; i < found.programs.size(); ++i) n += tape_program_sound(found.programs[i]) ? 1 : 0;
    return n;
}

} // namespace

int tape_decode(TapeSource& src, const TapeEdgeSetup& setup, double clock_hz, TapeDecoding& out,
                const TapeDecodeLimits& limits) {
    if (clock_hz <= 0) clock_hz = rom_clock_hz;
    double loader_sync = 0;
    out = decode_once(src, setup, clock_hz, limits, 0, 0, &loader_sync);
    if (loader_sync > 0 && !limits.header_only) {
        // A loader that sets the timing byte: what follows it, read at its timing, where that
        // gives more sound programs than the usual timing.
        size_t loader = 0;
        while (!(out.programs[loader].kind == CAS_KIND_SYSTEM && out.programs[loader].timing)) ++loader;
        const bool rest_sound = loader + 1 < out.programs.size() && sound_after_loader(out) == out.programs.size() - loader - 1;
        if (!rest_sound) {
            TapeDecoding again = decode_once(src, setup, clock_hz, limits, out.programs[loader].timing,
                                             loader_sync * clock_hz, nullptr);
            if (sound_after_loader(again) > sound_after_loader(out)) {
                out = std::move(again);
                for (TapeProgram& p : out.programs) {
                    if (p.kind == CAS_KIND_SYSTEM && p.timing) {
                        p.loader = p.followed = true;
                        break;
                    }
                }
            }
        }
    }
    return out.programs.empty() ? 0 : 1;
}

int tape_decode_cas(const uint8_t* data, size_t n, TapeDecoding& out, const TapeDecodeLimits& limits) {
    TapeDecoder d;
    tape_decoder_start(d, rom_clock_hz, limits);
    size_t pos = cas_header_size_of(data, n);
    while (pos < n && !d.done) {
        // The sync search: bytes up to 66h; the leader is the run of AAh before it, or of 66h.
        uint32_t leader = 0;
        while (pos < n && data[pos] != CAS_SYNC) leader = data[pos++] == CAS_LEADER ? leader + 1 : 0;
        if (pos >= n) break;
        ++pos;
        while (pos < n && data[pos] == CAS_SYNC) ++pos, ++leader;
        d.program = TapeProgram{};
        d.code.clear();
        d.program.cas.assign(leader ? leader : 1, CAS_LEADER);
        d.program.cas.push_back(CAS_SYNC);
        d.sync_end = static_cast<uint32_t>(d.program.cas.size());
        d.phase = Data;
        while (pos < n && d.phase == Data && !d.done) program_byte(d, data[pos++]);
        if (d.phase == Data && !d.done && d.program.cas.size() > d.sync_end) finish_program(d, false);
        if (d.limits.programs && d.out.programs.size() >= d.limits.programs) break;
    }
    out = std::move(d.out);
    return out.programs.empty() ? 0 : 1;
}

std::vector<uint8_t> tape_decoding_cas(const TapeDecoding& found) {
    std::vector<uint8_t> cas;
    for (const TapeProgram& p : found.programs) cas.insert(cas.end(), p.cas.begin(), p.cas.end());
    return cas;
}

bool tape_program_sound(const TapeProgram& p) {
    return p.complete && p.bad_blocks == 0 && p.skipped == 0 && !p.links_broken;
}

std::string tape_program_title(const TapeProgram& p) {
    std::string name;
    for (char c : p.name) name += (c >= 0x20 && c < 0x7F) ? c : '?';
    return std::string(p.kind == CAS_KIND_SYSTEM ? "machine-code program" : "BASIC program") + " \"" +
           name + "\"";
}

std::string tape_program_summary(const TapeProgram& p) {
    std::string text = " (";
    char part[120];
    if (p.kind == CAS_KIND_SYSTEM) {
        std::snprintf(part, sizeof part, "%u block%s, ", p.blocks, p.blocks == 1 ? "" : "s");
        text += part;
        if (p.bad_blocks) {
            std::snprintf(part, sizeof part, "%u of them with a wrong checksum, the first at %04Xh",
                          p.bad_blocks, p.first_bad);
            text += part;
        } else {
            text += "checksums correct";
        }
        if (p.skipped) {
            std::snprintf(part, sizeof part, ", %u byte%s between blocks that %s no block mark", p.skipped,
                          p.skipped == 1 ? "" : "s", p.skipped == 1 ? "is" : "are");
            text += part;
        }
    } else {
        std::snprintf(part, sizeof part, "%zu bytes", p.cas.size());
        text += part;
        if (p.complete) text += p.links_broken ? ", its line links broken" : ", line links correct";
    }
    if (!p.complete) text += "; the recording ends inside it";
    if (p.followed) {
        std::snprintf(part, sizeof part, "; a loader: what follows is read at its timing (%u)", p.timing);
        text += part;
    } else if (p.loader) {
        text += "; a loader of its own follows; the tape plays into it";
    }
    return tape_program_title(p) + text + ")";
}

std::string tape_speed_text(const TapeEdgeSetup& setup) {
    if (setup.speed == 1) return "";
    char text[64];
    std::snprintf(text, sizeof text, "tape speed corrected by %+.1f%%", (setup.speed - 1) * 100);
    return text;
}

int tape_save_cas(const char* in, const char* out) {
    if (!in || !*in || !out || !*out) return 0;
    TapeSource src;
    if (!tape_source_open_or_report(src, in)) return 0;
    const TapeEdgeSetup setup = tape_decode_setup(src, tape_get_compare_level(), tape_get_speed_correction() != 0);
    TapeDecoding found;
    tape_decode(src, setup, tape_decode_clock(), found, {});
    tape_source_close(src);
    if (found.programs.empty()) {
        StatusBarFailure("No program in the machine's tape format found in %s; nothing written.", in);
        return 0;
    }
    std::vector<uint8_t> cas = tape_decoding_cas(found);
    std::string why;
    if (!user_file_save(out, cas.data(), cas.size(), why)) {
        StatusBarFailure("Error saving CAS file %s: %s", out, why.c_str());
        return 0;
    }
    std::string what;
    bool whole = true;
    for (const TapeProgram& p : found.programs) {
        what += (what.empty() ? "" : "; ") + tape_program_summary(p);
        whole = whole && tape_program_sound(p);
    }
    const std::string speed = tape_speed_text(setup);
    if (!speed.empty()) what += "; " + speed;
    if (whole) {
        StatusBarText("CAS file saved: %s: %s", out, what.c_str());
        return 1;
    }
    StatusBarFailure("CAS file saved: %s: %s. Part of it is damaged on the recording: the machine "
                     "would not read it as it was saved",
                     out, what.c_str());
    return 0;
}
