// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>


// Passes calls from the machine to the front end that filled the host record, and supplies a
// default where a pointer is null. The status functions first build their text with vformat and
// hand over a finished string that lives only until the callback returns. Messages and questions
// fall back to standard error, while LED updates, part texts, frames and quit requests are
// dropped.
HostSeam host{};
uint32_t host_failed_outputs = 0;

namespace {
// The length n leaves out the terminator, so 511 characters fit the local buffer and 512 need the
// second pass. A formatting error gives an empty string.
std::string vformat(const char* format, va_list args) {
    char small[512];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays usable
    // for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}
} // namespace

void StatusBarText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    if (host.status_text)
        host.status_text(text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void StatusBarFailure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    ++host_failed_outputs;
    // Passed as an argument, so that a percent sign in a path or error text is not read as a
    // format again.
    StatusBarText("%s", text.c_str());
}

void StatusBarPartText(int part, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    if (host.status_part_text) host.status_part_text(part, text.c_str());
}

void led_update(int drive) {
    if (host.led_update) host.led_update(drive);
}

int host_ask_yes_no(const char* title, const char* question) {
    if (host.ask_yes_no) return host.ask_yes_no(title, question);
    std::fprintf(stderr, "%s: %s -> no\n", title, question);
    return 0;
}

int host_ask_choice(const char* title, const char* question,
                    const std::vector<std::string>& answers, int fallback) {
    if (host.ask_choice) return host.ask_choice(title, question, answers, fallback);
    // A fallback outside the answers is printed as empty but still returned unchanged.
    std::string answer = fallback >= 0 && static_cast<size_t>(fallback) < answers.size()
                             ? answers[static_cast<size_t>(fallback)]
                             : "";
    // Mnemonic marks are left out of the message: "_Save" prints as "Save".
    answer.erase(std::remove(answer.begin(), answer.end(), '_'), answer.end());
    std::fprintf(stderr, "%s: %s -> %s\n", title, question, answer.c_str());
    return fallback;
}

void host_message_box(const char* title, const char* text) {
    if (host.message_box)
        host.message_box(title, text);
    else
        std::fprintf(stderr, "%s: %s\n", title, text);
}

int ui_select_file(FileDialogKind kind, std::string& path) {
    return host.select_file ? host.select_file(kind, path) : 0;
}

int host_key_down(int vk) { return host.key_down ? host.key_down(vk) : 0; }

int host_char_to_key(int ch, int& vk, int& mods) {
    return host.char_to_key ? host.char_to_key(ch, vk, mods) : 0;
}

void host_present_frame() {
    if (host.present_frame) host.present_frame();
}

void host_request_quit(int code) {
    if (host.request_quit) host.request_quit(code);
}

uint64_t host_counter_ns() {
    if (host.counter_ns) return host.counter_ns();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The pacing loop in timer_frame_step ends only when the counter moves on, so a replacement clock
// that stands still between calls has to advance here.
void host_sleep_1ms() {
    if (host.sleep_1ms)
        host.sleep_1ms();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
