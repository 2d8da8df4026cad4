// SPDX-License-Identifier: GPL-3.0-or-later
// The disassembler against an independent one, Debian's z80dasm: for every opcode sequence
// (unprefixed, CB, ED, DD, FD, DD CB, FD CB; all 256 bytes after each prefix) the mnemonic and
// the length must agree after normalising case, number formats and spacing, except where our
// tables prescribe a different text on purpose. Those differences are listed below, each with
// the number of sequences it accounts for.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/mem_cgenie.h"
#include "monitor/z80dis.h"

namespace fs = std::filesystem;

namespace {

const char z80dasm_path[] = "/usr/bin/z80dasm";

// Every sequence sits in a slot of its own, so that the two disassemblers agree on where each
// one starts. Operand bytes are 85h, 12h, 34h: each is a one-byte instruction of its own, so
// operands that one side does not consume never run into the next slot. 85h as displacement
// and relative offset is negative, which exercises the sign handling.
constexpr uint32_t origin = 0x4000;
constexpr uint32_t slot_size = 8;

struct Sequence {
    std::string group; // "", "CB", "ED", "DD", "FD", "DD CB", "FD CB"
    std::vector<uint8_t> bytes;
    uint32_t address;
};

std::vector<Sequence> all_sequences() {
    std::vector<Sequence> seqs;
    const std::vector<uint8_t> tail = {0x85, 0x12, 0x34};
    auto add = [&](const std::string& group, std::vector<uint8_t> bytes) {
        seqs.push_back({group, std::move(bytes),
                        origin + static_cast<uint32_t>(seqs.size()) * slot_size});
    };
    for (int op = 0; op < 256; ++op) {
        if (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD) continue;
        std::vector<uint8_t> b = {static_cast<uint8_t>(op)};
        b.insert(b.end(), tail.begin(), tail.end());
        add("", b);
    }
    const std::pair<const char*, uint8_t> prefixes[] = {
        {"CB", 0xCB}, {"ED", 0xED}, {"DD", 0xDD}, {"FD", 0xFD}};
    for (auto [name, prefix] : prefixes) {
        for (int op = 0; op < 256; ++op) {
            if ((prefix == 0xDD || prefix == 0xFD) && op == 0xCB) continue; // below
            std::vector<uint8_t> b = {prefix, static_cast<uint8_t>(op)};
            b.insert(b.end(), tail.begin(), tail.end());
            add(name, b);
        }
    }
    for (auto [name, prefix] : {std::pair<const char*, uint8_t>{"DD CB", 0xDD}, {"FD CB", 0xFD}})
        for (int op = 0; op < 256; ++op)
            add(name, {prefix, 0xCB, 0x85, static_cast<uint8_t>(op)});
    return seqs;
}

struct Decoded {
    std::string text;
    uint32_t length = 0;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string hexnum(long v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

// Lower case, blanks and tabs collapsed, every hex number ("12h", "012h", "feh") as 0x12,
// z80dasm's relative "$+n" as the absolute target, index displacements as unsigned bytes.
std::string normalise(const std::string& in, uint32_t address) {
    std::string s = lower(in);
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    static const std::regex rel(R"(\$([+-]\d+))");
    std::smatch m;
    if (std::regex_search(out, m, rel)) {
        long target = (static_cast<long>(address) + std::stol(m[1].str())) & 0xFFFF;
        out = m.prefix().str() + hexnum(target) + m.suffix().str();
    }
    static const std::regex hex(R"(\b([0-9a-f]+)h\b)");
    std::string r;
    auto begin = std::sregex_iterator(out.begin(), out.end(), hex);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        r += out.substr(last, static_cast<size_t>(it->position()) - last);
        r += hexnum(std::stol((*it)[1].str(), nullptr, 16));
        last = static_cast<size_t>(it->position() + it->length());
    }
    r += out.substr(last);
    static const std::regex disp(R"(\((i[xy])([+-])0x([0-9a-f]+)\))");
    std::string d;
    last = 0;
    for (auto it = std::sregex_iterator(r.begin(), r.end(), disp); it != std::sregex_iterator();
         ++it) {
        long v = std::stol((*it)[3].str(), nullptr, 16);
        if ((*it)[2].str() == "-") v = -v;
        d += r.substr(last, static_cast<size_t>(it->position()) - last);
        d += "(" + (*it)[1].str() + "+" + hexnum(v & 0xFF) + ")";
        last = static_cast<size_t>(it->position() + it->length());
    }
    d += r.substr(last);
    return d;
}

// Parses "z80dasm -a -t" output: "<text>\t;<addr>\t<bytes> \t<ascii>".
std::map<uint32_t, Decoded> parse_z80dasm(const std::string& listing) {
    std::map<uint32_t, Decoded> lines;
    static const std::regex line(R"(^\t(.*?)\s*;([0-9a-f]{4})\t((?:[0-9a-f]{2} )+))");
    std::istringstream in(listing);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        Decoded d;
        d.text = m[1].str();
        d.length = static_cast<uint32_t>(m[3].str().size() / 3);
        lines[static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16))] = d;
    }
    return lines;
}

// A difference the tables prescribe: a description, which sequences it covers, and how many.
struct Prescribed {
    const char* what;
    int expected_count;
    // ours and theirs are normalised texts; lengths as decoded.
    bool (*applies)(const Sequence& s, const Decoded& ours, const Decoded& theirs);
    int count = 0;
};

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// z80dasm's form for an ED byte it does not know: the ED alone.
bool z80dasm_illegal_ed(const Decoded& t) {
    return t.length == 1 && starts_with(t.text, "defb 0xed;next byte illegal after ed");
}

const char undoc[] = " ;undoc equiv";

std::string without_undoc(const std::string& s) {
    size_t at = s.find(undoc);
    return at == std::string::npos ? s : s.substr(0, at);
}

std::vector<Prescribed> prescribed_differences() {
    return {
        {"ED 00..06: \"emulator trap\", two bytes (the traps into the machine)", 7,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return s.group == "ED" && o.text == "emulator trap" && o.length == 2 &&
                    z80dasm_illegal_ed(t);
         }},
        {"ED 28..2B, 2F..3F: the emt_ names, two bytes", 21,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return s.group == "ED" && starts_with(o.text, "emt_") && o.length == 2 &&
                    z80dasm_illegal_ed(t);
         }},
        {"ED without an instruction: \"undefined\" as a two-byte instruction", 152,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return s.group == "ED" && o.text == "undefined" && o.length == 2 &&
                    z80dasm_illegal_ed(t);
         }},
        {"ED repeats of NEG, RETN, IM, LD (nn),HL / LD HL,(nn): marked \";undoc equiv\"", 18,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return s.group == "ED" && o.text.find(undoc) != std::string::npos &&
                    z80dasm_illegal_ed(t);
         }},
        {"ED 70: \"in (c)\" where z80dasm writes \"in f,(c)\"", 1,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return s.group == "ED" && o.text == "in (c)" && t.text == "in f,(c)" &&
                    o.length == t.length;
         }},
        // z80dasm gathers the prefix and the bytes after it into one "illegal sequence".
        {"DD/FD before a byte without an indexed form: \"undefined\", the prefix alone", 340,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return (s.group == "DD" || s.group == "FD") && o.text == "undefined" &&
                    o.length == 1 &&
                    starts_with(t.text, s.group == "DD" ? "defb 0xdd" : "defb 0xfd");
         }},
        {"DD/FD 9C, 9D: \"sbc ixh\" without \"a,\"", 4,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return (s.group == "DD" || s.group == "FD") && starts_with(o.text, "sbc i") &&
                    t.text == "sbc a," + o.text.substr(4) && o.length == t.length;
         }},
        {"CB 30..37: the undocumented shift is \"slia\" (z80dasm: \"sli\")", 8,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return s.group == "CB" && starts_with(o.text, "slia ") &&
                    t.text == "sli " + o.text.substr(5) && o.length == t.length;
         }},
        {"DD CB / FD CB 36: \"slia (ix+d)\" (z80dasm: \"sli\")", 2,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             return (s.group == "DD CB" || s.group == "FD CB") && starts_with(o.text, "slia (") &&
                    t.text == "sli " + o.text.substr(5) && o.length == t.length;
         }},
        {"DD CB / FD CB register copies: \"ld r,op (ix+d)\" (z80dasm: \"op (ix+d) & ld r,(ix+d)\")",
         2 * 7 * (8 + 8 + 8),
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             if (s.group != "DD CB" && s.group != "FD CB") return false;
             static const std::regex ours(R"(^ld ([bcdehla]),(.*)(\(i[xy]\+0x[0-9a-f]+\))$)");
             std::smatch m;
             if (!std::regex_match(o.text, m, ours)) return false;
             std::string op = m[2].str() + m[3].str();
             if (starts_with(op, "slia ")) op = "sli " + op.substr(5);
             return t.text == op + " & ld " + m[1].str() + "," + m[3].str() &&
                    o.length == t.length;
         }},
        // z80dasm writes these as "bit n,(ix+d) & ld r,(ix+d)", as if BIT stored a copy.
        {"DD CB / FD CB BIT with low bits not 6: marked \";undoc equiv\"", 2 * 8 * 7,
         [](const Sequence& s, const Decoded& o, const Decoded& t) {
             if (s.group != "DD CB" && s.group != "FD CB") return false;
             if (o.text.find(undoc) == std::string::npos) return false;
             const std::string bit = without_undoc(o.text);
             const std::string index = bit.substr(bit.find('('));
             static const char regs[] = "bcdehla";
             const char r = regs[(s.bytes[3] & 7) == 7 ? 6 : (s.bytes[3] & 7)];
             return t.text == bit + " & ld " + std::string(1, r) + "," + index &&
                    o.length == t.length;
         }},
    };
}

std::string hex_bytes(const std::vector<uint8_t>& b) {
    std::string s;
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

} // namespace

TEST(Z80DisCrossCheck, AgreesWithZ80dasmExceptWhereTheTablesSayOtherwise) {
    if (access(z80dasm_path, X_OK) != 0)
        GTEST_SKIP() << z80dasm_path << " is not installed (Debian package z80dasm)";

    const std::vector<Sequence> seqs = all_sequences();
    std::vector<uint8_t> image(seqs.size() * slot_size, 0x00);
    for (size_t i = 0; i < seqs.size(); ++i)
        std::copy(seqs[i].bytes.begin(), seqs[i].bytes.end(), image.begin() + i * slot_size);
    ASSERT_LE(origin + image.size(), 0xC000u); // plain RAM
    for (size_t i = 0; i < image.size(); ++i) memory[origin + i] = image[i];

    const fs::path dir = fs::temp_directory_path() /
                         ("prismora_z80dis_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path bin = dir / "all.bin";
    const fs::path lst = dir / "all.lst";
    {
        std::ofstream f(bin, std::ios::binary);
        f.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
    }
    char org[16];
    std::snprintf(org, sizeof org, "0x%04X", origin);
    const std::string cmd = std::string(z80dasm_path) + " -a -t -u -g " + org + " -o '" +
                            lst.string() + "' '" + bin.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream lf(lst);
    std::stringstream listing;
    listing << lf.rdbuf();
    const std::map<uint32_t, Decoded> theirs = parse_z80dasm(listing.str());
    fs::remove_all(dir);

    std::vector<Prescribed> rules = prescribed_differences();
    int agreed = 0;
    std::string unexplained;
    for (const Sequence& s : seqs) {
        char line[DISASM_LINE_SIZE];
        uint32_t next = disassemble(s.address, line);
        Decoded ours;
        ours.length = (next - s.address) & 0xFFFF;
        // The mnemonic starts behind the address (6 characters) and the byte column (12).
        ours.text = normalise(std::string(line).substr(18), s.address);
        auto it = theirs.find(s.address);
        ASSERT_NE(it, theirs.end()) << "z80dasm has no line at " << std::hex << s.address
                                    << " for " << hex_bytes(s.bytes);
        Decoded their = it->second;
        their.text = normalise(their.text, s.address);
        if (ours.text == their.text && ours.length == their.length) {
            ++agreed;
            continue;
        }
        int matched = 0;
        for (Prescribed& r : rules)
            if (r.applies(s, ours, their)) {
                ++r.count;
                ++matched;
            }
        if (matched != 1)
            unexplained += "  " + s.group + (s.group.empty() ? "" : " | ") + hex_bytes(s.bytes) +
                           ": ours \"" + ours.text + "\" (" + std::to_string(ours.length) +
                           "), z80dasm \"" + their.text + "\" (" +
                           std::to_string(their.length) + ")" +
                           (matched ? " [several rules]" : "") + "\n";
    }
    EXPECT_TRUE(unexplained.empty()) << "differences no table entry prescribes:\n" << unexplained;
    for (const Prescribed& r : rules)
        EXPECT_EQ(r.count, r.expected_count) << r.what;
    int prescribed = 0;
    for (const Prescribed& r : rules) prescribed += r.count;
    EXPECT_EQ(agreed + prescribed, static_cast<int>(seqs.size()));
    // Those that agree: 252 unprefixed, 248 CB (all but the SLIA row), 57 ED, 83 each after
    // DD and FD (the index-half forms included), 31 each after DD CB and FD CB.
    EXPECT_EQ(agreed, 252 + 248 + 57 + 83 + 83 + 31 + 31);
}
