// SPDX-License-Identifier: GPL-3.0-or-later
// A recording as the changes of level the cassette input sees.
#include "media/tape_edges.h"

#include <algorithm>

namespace {

constexpr size_t block_samples = 2048;
// Samples kept before the block: where a crossing is looked for back from an edge.
constexpr size_t history = 64;
constexpr int tick_shift = 16;

// Fills the buffer from sample `pos` on (with the history before it); false at the end.
bool fill(TapeEdges& e, uint64_t pos) {
    const uint64_t from = pos > history ? pos - history : 0;
    // Room for a whole chunk of the comparator's at least (a chunk is taken whole; at very
    // high sample rates it is longer than a block).
    const size_t capacity = history + std::max<size_t>(block_samples, e.s.comparator.chunk);
    if (e.buffer.size() < capacity) e.buffer.resize(capacity, 0);
    size_t kept = 0;
    // What is already there of the history is kept; the rest is read.
    if (e.buffer_len && from >= e.buffer_pos && from < e.buffer_pos + e.buffer_len) {
        kept = static_cast<size_t>(e.buffer_pos + e.buffer_len - from);
        std::copy_n(e.buffer.data() + (from - e.buffer_pos), kept, e.buffer.data());
    }
    e.buffer_pos = from;
    const size_t want = e.buffer.size() - kept;
    const size_t got = tape_source_read(*e.src, from + kept, e.buffer.data() + kept, want);
    e.buffer_len = kept + got;
    // A file that gives out before its header says (damaged, or cut short) ends there.
    if (got < want && from + e.buffer_len < e.samples_end) e.samples_end = from + e.buffer_len;
    return pos < e.buffer_pos + e.buffer_len;
}

// The first tick after the line from sample i - 1 (value a) to sample i (value b) meets
// `level`: where it has passed it.
uint64_t crossing(uint64_t i, int32_t a, int32_t b, int32_t level) {
    const uint64_t at = i << tick_shift;
    if (a == b) return at;
    int64_t f = ((static_cast<int64_t>(level) - a) << tick_shift) / (static_cast<int64_t>(b) - a) + 1;
    f = std::clamp<int64_t>(f, 1, 1 << tick_shift);
    return at - (1u << tick_shift) + static_cast<uint64_t>(f);
}

int next_tzx(TapeEdges& e, TapeEdge& out) {
    TapeEdgeState& s = e.s;
    const TzxTape& tape = e.src->tzx;
    TzxRun run;
    while (!s.done) {
        if (!tzx_next_run(tape, s.cursor, run)) {
            s.done = 1;
            break;
        }
        const uint64_t at = s.pos;
        s.pos += run.length;
        if (run.stop) {
            out = {at, s.bit, 1};
            return 1;
        }
        const uint8_t bit = run.level ? 0 : 1;
        if (bit != s.bit) {
            s.bit = bit;
            s.last_edge = at;
            out = {at, bit, 0};
            return 1;
        }
    }
    return 0;
}

int next_samples(TapeEdges& e, TapeEdge& out) {
    TapeEdgeState& s = e.s;
    TapeLevel& c = s.comparator;
    const bool crossings = e.setup.method != TapeEdgeMethod::Level && e.setup.level == 0;
    while (!s.done) {
        // A new chunk is taken whole (unless the tape ends in it), so the levels do not
        // depend on where the blocks are read.
        const uint64_t needed = s.pos >= s.chunk_end ? c.chunk : 1;
        if (s.pos + needed > e.buffer_pos + e.buffer_len || s.pos < e.buffer_pos) {
            if (!fill(e, s.pos)) {
                s.done = 1;
                // Past its end an 8-bit WAV tape reads as the value 255: high.
                if (e.src->kind == TapeSourceKind::Wav && e.src->bits == 8 && s.bit == 1) {
                    s.bit = 0;
                    out = {s.pos << tick_shift, 0, 0};
                    s.last_edge = out.tick;
                    return 1;
                }
                break;
            }
        }
        const int32_t* base = e.buffer.data() - e.buffer_pos; // base[k]: sample k
        const uint64_t end = e.buffer_pos + e.buffer_len;
        const bool last_block = end >= e.samples_end;
        // The comparator's state in locals while the samples are looked at (the samples are
        // of its type, and writes through the record would be made again for every one).
        TapeLevel level = c;
        TapeThresholds t = s.levels;
        uint64_t chunk_end = s.chunk_end;
        const uint8_t bit = s.bit;
        uint64_t pos = s.pos, k = 0;
        bool changed = false;
        // Chunk after chunk, up to the first sample that changes the bit.
        for (;;) {
            if (pos >= chunk_end) {
                const uint64_t take = std::min<uint64_t>(level.chunk, end - pos);
                if (take == 0 || (take < level.chunk && !last_block)) break;
                t = tape_level_chunk(level, base + pos, static_cast<size_t>(take));
                chunk_end = pos + take;
            }
            const uint64_t stop = std::min(chunk_end, end);
            k = pos;
            if (!t.deciding)
                k = stop;
            else if (bit)
                while (k < stop && base[k] <= t.high) ++k;
            else
                while (k < stop && base[k] >= t.low) ++k;
            if (k < stop) {
                changed = true;
                break;
            }
            pos = stop;
            if (stop == end) break;
        }
        c = level;
        s.levels = t;
        s.chunk_end = chunk_end;
        if (!changed) {
            if (pos > s.pos) {
                s.previous = base[pos - 1];
                s.have_previous = 1;
                s.pos = pos;
            }
            continue;
        }
        // The change: on the line from the sample before, where it passes the level.
        const bool rising = bit == 1;
        const bool first = k == 0 && !s.have_previous;
        const int32_t before = k > e.buffer_pos ? base[k - 1] : s.previous;
        uint64_t tick = first ? 0 : crossing(k, before, base[k], rising ? t.high : t.low);
        if (crossings && !first) {
            // Back to where the signal crossed its mean on the way, after the last edge
            // (within the history the buffer always holds).
            const uint64_t earliest = std::max<uint64_t>(e.buffer_pos, k > history ? k - history : 0);
            for (uint64_t j = k; j > earliest && ((j - 1) << tick_shift) >= s.last_edge; --j) {
                const int32_t a = base[j - 1], b = base[j];
                if (rising ? (a <= t.middle && b > t.middle) : (a >= t.middle && b < t.middle)) {
                    tick = crossing(j, a, b, t.middle);
                    break;
                }
            }
        }
        if (tick < s.last_edge) tick = s.last_edge;
        s.bit = bit ^ 1;
        s.last_edge = tick;
        s.previous = base[k];
        s.have_previous = 1;
        s.pos = k + 1;
        out = {tick, s.bit, 0};
        return 1;
    }
    return 0;
}

void begin(TapeEdges& e, TapeSource& src, const TapeEdgeSetup& setup) {
    e.src = &src;
    e.setup = setup;
    e.buffer_len = 0;
    e.buffer_pos = 0;
    if (src.kind == TapeSourceKind::Tzx) {
        e.tick_hz = TZX_CLOCK_HZ;
        e.end_tick = src.tzx.length;
    } else {
        e.tick_hz = static_cast<uint64_t>(src.rate) << tick_shift;
        e.end_tick = src.frames << tick_shift;
    }
    e.samples_end = src.frames;
}

} // namespace

void tape_edges_start(TapeEdges& e, TapeSource& src, const TapeEdgeSetup& setup) {
    begin(e, src, setup);
    e.s = TapeEdgeState{};
    tape_level_start(e.s.comparator, src.rate, src.bits, setup.level, setup.method != TapeEdgeMethod::Level);
}

void tape_edges_resume(TapeEdges& e, TapeSource& src, const TapeEdgeSetup& setup,
                       const TapeEdgeState& state) {
    begin(e, src, setup);
    e.s = state;
    e.s.comparator.level = setup.level;
}

namespace {

// The crossings taken as the machine's cells.
int next_cells(TapeEdges& e, TapeEdge& out) {
    TapeEdgeState& s = e.s;
    const double c = e.setup.cell * static_cast<double>(e.tick_hz);
    TapeEdge raw;
    while (next_samples(e, raw)) {
        const double t = static_cast<double>(raw.tick);
        const double since = t - s.cell_start;
        double at;
        if (s.cell_start < 0 || since >= 1.5 * c) {
            s.cell_start = at = t; // the first, or after a gap: a cell starts here
            s.middle = 0;
        } else if (since < 0.25 * c) {
            continue; // a crossing more at the cell's start
        } else if (since < 0.75 * c) {
            if (s.middle) continue;
            s.middle = 1;
            at = s.cell_start + c / 2;
        } else {
            const double due = s.cell_start + c;
            s.cell_start = at = due + (t - due) / 8;
            s.middle = 0;
        }
        uint64_t tick = static_cast<uint64_t>(at);
        if (tick < s.cell_last) tick = s.cell_last;
        s.cell_last = tick;
        s.cell_bit ^= 1;
        out = {tick, s.cell_bit, 0};
        return 1;
    }
    return 0;
}

} // namespace

int tape_edges_next(TapeEdges& e, TapeEdge& out) {
    if (!e.src) return 0;
    if (e.src->kind == TapeSourceKind::Tzx) return next_tzx(e, out);
    if (e.setup.method == TapeEdgeMethod::Cells && e.setup.level == 0 && e.setup.cell > 0) return next_cells(e, out);
    return next_samples(e, out);
}
