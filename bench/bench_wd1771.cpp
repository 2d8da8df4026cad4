// SPDX-License-Identifier: GPL-3.0-or-later
// Floppy controller register traffic: one whole sector through the data register, the way
// disk software polls and reads, and the attach of an image file's bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/cpu.h"
#include "media/wd1771.h"

namespace {

void setup(size_t size) {
    diskimg_verbose = 0;
    z80_state.clock = 2216750;
    z80_state.cycles = 1000000;
    wd1771_init();
    std::vector<uint8_t> bytes(size, 0x5A);
    bytes[2] = 20;
    diskimg_attach_bytes(wd1771.drive[0], bytes.data(), bytes.size(), "bench.dsk", 0);
    wd1771_reset();
}

// Read Sector, then 256 polls of the status register each followed by a data read.
void BM_ReadSectorThroughRegisters(benchmark::State& state) {
    setup(204800);
    unsigned sector = 0;
    for (auto _ : state) {
        wd1771_write_reg(0xFFEE, sector);
        wd1771_write_reg(0xFFEC, 0x88);
        uint32_t sum = 0;
        while (wd1771_read_reg(0xFFEC) & WD_DRQ)
            sum += wd1771_read_reg(0xFFEF);
        benchmark::DoNotOptimize(sum);
        sector = (sector + 1) % 10;
        z80_state.cycles += 20000;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_ReadSectorThroughRegisters);

// Write Sector with 256 data writes.
void BM_WriteSectorThroughRegisters(benchmark::State& state) {
    setup(204800);
    unsigned sector = 0;
    for (auto _ : state) {
        wd1771_write_reg(0xFFEE, sector);
        wd1771_write_reg(0xFFEC, 0xA8);
        for (int i = 0; i < 256; ++i)
            wd1771_write_reg(0xFFEF, static_cast<uint32_t>(i));
        sector = (sector + 1) % 10;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_WriteSectorThroughRegisters);

// A JV3 sector look-up walks the table: the worst case is a sector near its end.
void BM_Jv3SectorLookup(benchmark::State& state) {
    std::vector<uint8_t> bytes(375296, 0xFF);
    for (unsigned i = 0; i < 800; ++i) {
        bytes[3 * i] = static_cast<uint8_t>(i / 10);
        bytes[3 * i + 1] = static_cast<uint8_t>(i % 10);
    }
    diskimg_verbose = 0;
    DiskImage d;
    diskimg_attach_bytes(d, bytes.data(), bytes.size(), "bench.jv3", 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(disk_img_seektr_jv3(d, 79, 9));
}
BENCHMARK(BM_Jv3SectorLookup);

} // namespace

BENCHMARK_MAIN();
