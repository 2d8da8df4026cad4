// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/cmd.h"

#include "core/cpu.h"
#include "host/host.h"

// Turns a CMD file into a list of load blocks plus an optional entry address, and copies the
// blocks into emulated memory once the whole file has passed its checks. load_cmd goes through
// load_cmd_file, which runs cmd_read (collects the stream's bytes and has cmd_parse split them)
// and then cmd_apply. A refusal in cmd_read returns before cmd_apply, so no memory is written. The
// block counter is shared by successive parses and is not reset between files.
int cmd_verbose = 1;

namespace {
// Block numbers run over the whole run of the program, as the diagnostic lines show them.
int block_number = 0;

constexpr size_t max_file_size = 1 << 20; // far more than the 64 KB a program can fill
} // namespace

// On failure `program` may already hold the blocks read before the bad one, so a caller must test
// the result before using it.
int cmd_parse(const uint8_t* data, size_t size, CmdProgram& program, std::string& error) {
    program = CmdProgram{};
    size_t pos = 0;
    while (pos < size) {
        size_t block_start = pos;
        uint8_t type = data[pos++];
        if (pos >= size) {
            error = "the file ends inside a block";
            return 0;
        }
        uint32_t length = data[pos++];
        if (length == 0) length = 256;
        ++block_number;
        if (cmd_verbose) std::fprintf(stderr, "Block #%02i, type %i: \n", block_number, type);
        if (type == 0x01) {
            int count = static_cast<int>(length) - 2;
            if (count <= 0) count += 256;
            // The address bytes are counted apart from the data because the adjusted count may
            // exceed the length byte. Since pos never passes size here, the subtraction cannot
            // wrap.
            if (size - pos < 2 + static_cast<size_t>(count)) {
                error = "the file ends inside a block";
                return 0;
            }
            CmdBlock block;
            block.address = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
            block.data.assign(data + pos + 2, data + pos + 2 + count);
            if (cmd_verbose)
                std::fprintf(stderr, "load from address %04xh, %i bytes.\n", block.address, count);
            program.blocks.push_back(std::move(block));
            pos += 2 + static_cast<size_t>(count);
        } else if (type == 0x02) {
            if (length != 2) {
                error = "its entry block has length " + std::to_string(length) + ", not 2";
                return 0;
            }
            if (size - pos < 2) {
                error = "the file ends inside a block";
                return 0;
            }
            program.entry = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
            program.has_entry = 1;
            if (cmd_verbose) std::fprintf(stderr, "start address at %xh.\n", program.entry);
            // Bytes after the entry block are not examined, and a file with an entry block but no
            // load block is accepted, because the test for an empty program is not reached.
            return 1;
        } else {
            if (cmd_verbose)
                std::fprintf(stderr, "unsupported block type %i of size %i, at offset: %i.\n", type,
                             static_cast<int>(length), static_cast<int>(block_start + 2));
            if (size - pos < length) {
                error = "the file ends inside a block";
                return 0;
            }
            pos += length;
        }
    }
    if (program.blocks.empty()) {
        error = "it holds no program";
        return 0;
    }
    return 1;
}

uint32_t cmd_read(FILE* stream, CmdProgram& program, const char* name) {
    program = CmdProgram{};
    if (!stream) return 0;
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    size_t n;
    // A file of exactly the limit still passes: the loop runs once more and fread finds the end. A
    // larger one stops the loop at most one chunk past the limit.
    while (data.size() <= max_file_size && (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    if (std::ferror(stream)) {
        StatusBarText("CMD file %s refused: it cannot be read.", name);
        return 0;
    }
    if (data.size() > max_file_size) {
        StatusBarText("CMD file %s refused: it is larger than a program can be.", name);
        return 0;
    }
    std::string why;
    if (!cmd_parse(data.data(), data.size(), program, why)) {
        StatusBarText("CMD file %s refused: %s.", name, why.c_str());
        return 0;
    }
    return 1;
}

void cmd_apply(const CmdProgram& program) {
    // The cast wraps at 64 KB: the second byte of a block loaded at FFFFh goes to 0000h.
    for (const CmdBlock& block : program.blocks)
        for (size_t i = 0; i < block.data.size(); ++i)
            mem_write(static_cast<uint16_t>(block.address + i), block.data[i]);
}

uint32_t load_cmd_file(FILE* stream, uint32_t* entry, uint32_t* has_entry) {
    *entry = 0;
    if (has_entry) *has_entry = 0;
    CmdProgram program;
    if (!cmd_read(stream, program, "")) return 0;
    cmd_apply(program);
    *entry = program.entry;
    if (has_entry) *has_entry = program.has_entry;
    return 1;
}

uint32_t load_cmd(FILE* stream, uint32_t* entry) { return load_cmd_file(stream, entry, nullptr); }
