// SPDX-License-Identifier: GPL-3.0-or-later
// A recording as the changes of level the cassette input sees: each at the moment the signal
// crosses the comparator's level (media/tape_level.h) between two samples, found on the line
// between them, or at the exact T-state a TZX tape gives it. The tape deck plays these edges
// into the machine and the decoder reads them, so both see the same signal.
//
// Times are ticks: 65536 a sample for a sampled recording (an edge is placed to 1/65536 of a
// sample), T-states of 3.5 MHz for a TZX tape. The input bit reads 0 while the signal is high.
//
//     TapeEdges e;
//     tape_edges_start(e, src, setup);
//     TapeEdge edge;
//     while (tape_edges_next(e, edge)) ...   // the bit from edge.tick on, or a stop
//
// Following the crossings (TapeEdgeMethod::Crossing), an edge is placed where the signal last
// crossed its mean before it passed the comparator's level: a rounded edge's middle, which a
// level above or below it would meet late or early.
//
// Read by cells (TapeEdgeMethod::Cells), the crossings are taken as the machine's cells: a
// crossing a cell after the last cell's start (three quarters to one and a half) starts the
// next, one half a cell in (a quarter to three quarters) is a 1's middle, and the edges are
// given where the cells lie, their starts following the crossings an eighth of the way. A recording made
// with about two samples a bit and then band-limited (a lossy codec, a resampler) has its
// crossings moved by up to a fifth of a cell, by the bits around them; the cells are where
// they were.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/tape_level.h"
#include "media/tape_source.h"

enum class TapeEdgeMethod : uint8_t { Level = 0, Crossing = 1, Cells = 2 };

// How a recording is read: by level, by crossings, or by cells; a fixed band (the head's level
// 1..239, 0 follows the recording); the speed the tape plays at (1: as recorded); and, read by
// cells, the length of the machine's cell on the recording, in seconds.
struct TapeEdgeSetup {
    TapeEdgeMethod method = TapeEdgeMethod::Level;
    int level = 0;
    double speed = 1;
    double cell = 0;
};

struct TapeEdge {
    uint64_t tick = 0;
    uint8_t bit = 0;  // the input bit from here on
    uint8_t stop = 0; // the tape stops here (its bit stays)
};

// What carries on from one edge to the next; a machine state keeps it.
struct TapeEdgeState {
    uint8_t bit = 0;
    uint8_t done = 0;
    uint64_t pos = 0;         // samples: the next sample to look at; TZX: the time, T-states
    int32_t previous = 0;     // the sample before it
    uint8_t have_previous = 0;
    uint64_t last_edge = 0;   // tick of the last edge given
    TapeThresholds levels;    // for the samples up to chunk_end
    uint64_t chunk_end = 0;
    TapeLevel comparator;
    TzxCursor cursor;         // TZX
    // read by cells: where the cell began (in ticks; negative before the first), whether its
    // middle came, and the bit given
    double cell_start = -1;
    uint8_t middle = 0;
    uint8_t cell_bit = 0;
    uint64_t cell_last = 0; // the tick of the last edge given
};

struct TapeEdges {
    TapeSource* src = nullptr;
    TapeEdgeSetup setup;
    uint64_t tick_hz = 0;  // ticks a second of the recording as recorded
    uint64_t end_tick = 0; // where the tape ends
    TapeEdgeState s;
    // samples read ahead, with the few before them that an edge may look back at
    std::vector<int32_t> buffer;
    uint64_t buffer_pos = 0; // the sample of buffer[0]
    size_t buffer_len = 0;
    uint64_t samples_end = 0; // where the samples end: the file's length, or where it gave out
};

// Reads `src` from its start.
void tape_edges_start(TapeEdges& e, TapeSource& src, const TapeEdgeSetup& setup);
// Carries on from a state taken from edges of the same recording and setup.
void tape_edges_resume(TapeEdges& e, TapeSource& src, const TapeEdgeSetup& setup,
                       const TapeEdgeState& state);
// The next edge (or stop): 1, or 0 at the end of the tape.
int tape_edges_next(TapeEdges& e, TapeEdge& out);
