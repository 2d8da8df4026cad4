// Speed of the processor on flat memory as the emulated clock it sustains, T-states per host
// second (reported as "emulated_clock", e.g. 1.1G/s = 1100 emulated MHz):
// a fixed instruction mix, the same mix with the breakpoint armed at an address the program
// never reaches, and the whole zexdoc exerciser (about 46.7 billion T-states).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "tests/cpu/cpm_harness.h"

namespace {

// A loop of everyday code: a table walk with arithmetic, a call, indexed loads and stores,
// bit tests, shifts, stack traffic and conditional jumps.
void load_mix() {
    flat_clear();
    std::vector<uint8_t> code;
    auto at = [&] { return uint16_t(0x100 + code.size()); };
    auto emit = [&](std::initializer_list<uint8_t> b) { code.insert(code.end(), b); };
    emit({0x31, 0x00, 0xF0});               // LD SP,F000h
    uint16_t loop = at();
    emit({0x21, 0x00, 0x80});               // LD HL,8000h
    emit({0x11, 0x00, 0x90});               // LD DE,9000h
    emit({0x06, 0x40});                     // LD B,40h
    uint16_t inner = at();
    emit({0x7E, 0x81, 0x12, 0x23, 0x13, 0xA8, 0x4F}); // LD A,(HL) ADD A,C LD (DE),A INC HL INC DE XOR B LD C,A
    emit({0x10, uint8_t(inner - (at() + 2))});        // DJNZ inner
    size_t call_at = code.size();
    emit({0xCD, 0x00, 0x00});               // CALL sub
    emit({0xDD, 0x21, 0x00, 0x81});         // LD IX,8100h
    emit({0xDD, 0x7E, 0x05});               // LD A,(IX+5)
    emit({0xDD, 0x86, 0x06});               // ADD A,(IX+6)
    emit({0xDD, 0x77, 0x07});               // LD (IX+7),A
    emit({0xCB, 0x5F});                     // BIT 3,A
    emit({0x28, 0x01, 0x0C});               // JR Z,+1; INC C
    emit({0xCB, 0x3F, 0xCB, 0x11});         // SRL A; RL C
    emit({0xC5, 0xD1});                     // PUSH BC; POP DE
    emit({0xED, 0x52});                     // SBC HL,DE
    emit({0xFE, 0x80});                     // CP 80h
    emit({0xD2, uint8_t(loop), uint8_t(loop >> 8)}); // JP NC,loop
    emit({0xC3, uint8_t(loop), uint8_t(loop >> 8)}); // JP loop
    uint16_t sub = at();
    emit({0x79, 0xE6, 0x0F, 0xB0, 0xC9});   // LD A,C; AND 0Fh; OR B; RET
    code[call_at + 1] = uint8_t(sub);
    code[call_at + 2] = uint8_t(sub >> 8);
    for (size_t k = 0; k < code.size(); ++k) flat_memory[0x100 + k] = code[k];
    for (uint32_t a = 0x8000; a < 0x8200; ++a) flat_memory[a] = uint8_t(a * 7);
    z80_init(2216750);
    z80_state.pc = 0x100;
}

void run_mix(benchmark::State& state, bool breakpoint) {
    load_mix();
    if (breakpoint) z80_cpu_set_breakpoint(0xE000); // never reached
    uint64_t start = z80_state.cycles;
    int32_t left = 0;
    for (auto _ : state) left = z80_run(44335 * 10 + left); // ten frames' worth per call
    double t_states = double(z80_state.cycles - start);
    state.counters["emulated_clock"] = benchmark::Counter(t_states, benchmark::Counter::kIsRate);
    if (z80_state.breakpoint_hit) state.SkipWithError("the breakpoint stopped the mix");
}

void BM_InstructionMix(benchmark::State& state) { run_mix(state, false); }
void BM_InstructionMixWithBreakpointArmed(benchmark::State& state) { run_mix(state, true); }

void BM_Zexdoc(benchmark::State& state) {
    std::string path = std::string(PRISMORA_SHARED_DIR) + "/z80/zexdoc.com";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("zexdoc.com not found in ../shared/z80");
        return;
    }
    double t_states = 0;
    for (auto _ : state) {
        cpm_load(path);
        const CpmRun& run = cpm_run(80'000'000'000ull);
        t_states += double(run.cycles);
        if (!run.finished) state.SkipWithError("zexdoc did not finish");
    }
    state.counters["emulated_clock"] = benchmark::Counter(t_states, benchmark::Counter::kIsRate);
    state.counters["T_states"] = t_states;
}

BENCHMARK(BM_InstructionMix)->MinTime(2.0);
BENCHMARK(BM_InstructionMixWithBreakpointArmed)->MinTime(2.0);
BENCHMARK(BM_Zexdoc)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
