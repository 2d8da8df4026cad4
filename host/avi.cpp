// SPDX-License-Identifier: GPL-3.0-or-later
// AVI recording: the command, the frames taken from the output bitmap and the mixer, the
// status texts. The file is written by the registered back end.
#include "host/avi.h"

#include <cstring>
#include <memory>
#include <new>

#include "host/cmdline.h"
#include "host/dib.h"
#include "host/host.h"
#include "host/settings.h"
#include "machine/machine.h"
#include "media/user_file.h"
#include "sound/sound.h"

uint32_t g_bRecordingVideo = 0;
AviChooseEncoder avi_choose_encoder = nullptr;

namespace {
// The subject written into every file's information list.
constexpr const char* AVI_INFO_TEXT = "Orvel's emulators";
constexpr const char* DEFAULT_TITLE = "Prismora";
// The largest output bitmap: 768 x 576 at 4 bytes a pixel.
constexpr uint32_t MAX_WIDTH = 768, MAX_HEIGHT = 576;

struct AviRecorder {
    const AviBackend* backend = nullptr;
    std::vector<AviEncoder> encoders;
    bool listed = false;
    std::string encoder;        // chosen by --avi-codec or the dialog; empty: the default
    bool encoder_fixed = false; // --avi-codec: the dialog is not shown
    bool open = false;          // a file is open
    bool sound = false;         // the file has a sound stream
    bool failed = false;        // a frame could not be written
    std::string path;
    UserFile out; // the recording's temporary file, which replaces `path` when it is complete
    uint32_t video_frames = 0; // s_dwVideoFrame
    uint32_t sound_frames = 0; // s_dwSoundFrame
    uint32_t width = 0, height = 0;
    uint32_t frame_rate = 50; // video frames per second: the machine's screen frequency
    // The frame block: one picture in B, G, R, 0 order.
    std::unique_ptr<uint8_t[]> frame;
};
AviRecorder avi;

// ---- the sound tap ------------------------------------------------------------------------
// An output driver in front of the registered one: it forwards everything and keeps a copy
// of each finished fragment for the recording.

// The most samples one frame makes: a second's at the lowest screen frequency, 5 Hz.
constexpr uint32_t FRAME_SAMPLES_MAX = SOUND_SAMPLE_RATE / 5 + 1;
constexpr uint32_t TAP_FRAGMENTS = 16;
constexpr uint32_t TAP_SAMPLES = TAP_FRAGMENTS * SOUND_FRAGMENT_SAMPLES;
// Above this many samples held after a frame took its own, the oldest are dropped down to
// TAP_KEEP, so that a device running faster than the emulation cannot pull the recording's
// sound out of step.
constexpr uint32_t TAP_HIGH = 4 * SOUND_FRAGMENT_SAMPLES;
constexpr uint32_t TAP_KEEP = 2 * SOUND_FRAGMENT_SAMPLES;
// The lead the tap reports when it is the device, before what it holds: the middle of what
// the mixer's controller keeps.
constexpr int TAP_LEAD_FRAGMENTS = 5;

struct SoundTap {
    OutputDriver* inner = nullptr; // the driver the tap stands in front of
    int16_t ring[TAP_SAMPLES];
    uint32_t read = 0;                // index of the oldest sample held
    uint32_t count = 0;               // samples held
    uint32_t made = 0;                // the mixer's sample count when the last frame took its own
    int16_t frame[FRAME_SAMPLES_MAX]; // the samples of one video frame
};
SoundTap tap;

void tap_drop(uint32_t n) {
    if (n > tap.count) n = tap.count;
    tap.read = (tap.read + n) % TAP_SAMPLES;
    tap.count -= n;
}

int tap_init(uint32_t rate) {
    return tap.inner->init(rate);
}
void tap_close() {
    tap.inner->close();
}
void tap_reset() {
    tap.inner->reset();
}
void tap_pause() {
    tap.inner->pause();
}
void tap_resume() {
    tap.inner->resume();
}

int tap_write(const void* buffer, uint32_t position, uint32_t length) {
    // A fragment is 960 samples; the ring holds eight. The oldest make room for the newest.
    const uint32_t n = length / 2 < TAP_SAMPLES ? length / 2 : TAP_SAMPLES;
    if (n > TAP_SAMPLES - tap.count) tap_drop(n - (TAP_SAMPLES - tap.count));
    const auto* src = static_cast<const uint8_t*>(buffer);
    uint32_t at = (tap.read + tap.count) % TAP_SAMPLES;
    for (uint32_t i = 0; i < n; i++) {
        std::memcpy(&tap.ring[at], src + 2 * i, 2);
        at = (at + 1) % TAP_SAMPLES;
    }
    tap.count += n;
    return tap.inner->write(buffer, position, length);
}

uint32_t tap_position() {
    if (tap.inner != &null_driver) return tap.inner->get_current_position();
    // No device: the recording takes the samples each frame made. The device position is put
    // so far behind the write position that the controller sees five fragments plus what the
    // tap holds beyond the samples the frame in progress will take: it then makes one fragment
    // for every 960 samples and drops one when two more are waiting.
    const uint32_t owed = sound_mixer.last_sample_pos - tap.made;
    const uint32_t held = tap.count > owed ? tap.count - owed : 0;
    const uint32_t behind =
        (TAP_LEAD_FRAGMENTS * SOUND_FRAGMENT_SAMPLES + held) * 2 % SOUND_RING_BYTES;
    return (sound_mixer.sb_pos + SOUND_RING_BYTES - behind) % SOUND_RING_BYTES;
}

OutputDriver tap_driver = {"AVI recording", tap_init,  tap_close,  tap_write,
                           tap_reset,       tap_pause, tap_resume, tap_position};

// Puts the tap in front of the registered driver (again, after another was registered).
void tap_attach() {
    if (sound_mixer.sound_driver == &tap_driver) return;
    tap.inner = sound_mixer.sound_driver ? sound_mixer.sound_driver : &null_driver;
    // Set directly: registering would close the driver the tap forwards to.
    sound_mixer.sound_driver = &tap_driver;
}

void tap_detach() {
    // A driver registered while recording has already taken the tap's place.
    if (sound_mixer.sound_driver == &tap_driver) sound_mixer.sound_driver = tap.inner;
    tap.inner = nullptr;
    tap.read = tap.count = 0;
}

// The recording's sound starts here: the samples of the fragment the mixer has begun reach
// the tap only when it is finished, so silence stands in front of them for the part still to
// come, and no frame ever finds its samples unmade.
void tap_start() {
    tap.read = 0;
    tap.count = SOUND_FRAGMENT_SAMPLES - sound_mixer.sound_update_pos % SOUND_FRAGMENT_SAMPLES;
    std::memset(tap.ring, 0, tap.count * sizeof(int16_t));
    tap.made = sound_mixer.last_sample_pos;
    // With no sound device the recorder is the device: the controller's history starts at
    // the lead tap_position reports, so that what it measured of the silent driver before
    // drops nothing now.
    if (sound_mixer.sound_driver == &null_driver) {
        for (int& f : sound_mixer.lead) f = TAP_LEAD_FRAGMENTS;
        sound_mixer.next_fragment_count = 1;
    }
}

// The samples of this frame, as many as the mixer made in it: the oldest held, silence for
// any not yet there. Sets `count`.
const int16_t* tap_take_frame(uint32_t& count) {
    uint32_t want = sound_mixer.last_sample_pos - tap.made;
    tap.made = sound_mixer.last_sample_pos;
    if (want > FRAME_SAMPLES_MAX) want = FRAME_SAMPLES_MAX;
    const uint32_t n = tap.count < want ? tap.count : want;
    const uint32_t pad = want - n;
    std::memset(tap.frame, 0, pad * sizeof(int16_t));
    for (uint32_t i = 0; i < n; i++)
        tap.frame[pad + i] = tap.ring[(tap.read + i) % TAP_SAMPLES];
    tap_drop(n);
    if (tap.count > TAP_HIGH) tap_drop(tap.count - TAP_KEEP);
    count = want;
    return tap.frame;
}

// ---- the picture ----------------------------------------------------------------------------

// Copies the output bitmap into the frame block in B, G, R, 0 order; returns its stride.
// A 32-bit bitmap already is in that order and is used as it is.
const uint8_t* picture_of(const Dib* dib, uint32_t& width, uint32_t& height, uint32_t& stride) {
    uint8_t* out = avi.frame.get();
    if (dib == nullptr || dib->width > MAX_WIDTH || dib->height > MAX_HEIGHT) {
        // No bitmap to take: a black frame keeps the streams in step.
        width = avi.width;
        height = avi.height;
        stride = width * 4;
        std::memset(out, 0, size_t{stride} * height);
        return out;
    }
    width = dib->width;
    height = dib->height;
    const uint32_t bpp = dib_bits_per_pixel(dib);
    if (bpp == 32) {
        stride = dib_row_bytes(dib);
        return dib->pixels;
    }
    stride = width * 4;
    uint32_t lut[256];
    const uint32_t entries = bpp == 8 ? 256u : 1u << bpp;
    for (uint32_t i = 0; i < entries; i++) {
        const uint8_t* e = dib->colour_table ? dib->colour_table + 4 * i : nullptr;
        lut[i] = e ? (e[0] | e[1] << 8 | static_cast<uint32_t>(e[2]) << 16) : 0;
    }
    const uint32_t row_bytes = dib_row_bytes(dib);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* src = dib->pixels + size_t{row_bytes} * y;
        uint8_t* dst = out + size_t{stride} * y;
        if (bpp == 8) {
            for (uint32_t x = 0; x < width; x++)
                std::memcpy(dst + 4 * x, &lut[src[x]], 4);
        } else { // 1 bit: the leftmost pixel in the top bit
            for (uint32_t x = 0; x < width; x += 8) {
                const uint32_t bits = src[x >> 3];
                for (uint32_t b = 0; b < 8 && x + b < width; b++)
                    std::memcpy(dst + 4 * (x + b), &lut[bits >> (7 - b) & 1], 4);
            }
        }
    }
    return out;
}

void list_encoders() {
    if (avi.listed || avi.backend == nullptr) return;
    avi.encoders.clear();
    avi.backend->list_encoders(avi.encoders);
    avi.listed = true;
}

int find_encoder(const std::string& name) {
    const auto& list = avi_encoders();
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}
} // namespace

void avi_register_backend(const AviBackend* backend) {
    avi.backend = backend;
    avi.listed = false;
    avi.encoders.clear();
}

const AviBackend* avi_backend() {
    return avi.backend;
}

const std::vector<AviEncoder>& avi_encoders() {
    list_encoders();
    return avi.encoders;
}

int avi_default_encoder() {
    const auto& list = avi_encoders();
    if (list.empty()) return -1;
    int zmbv = find_encoder("zmbv");
    if (zmbv >= 0) return zmbv;
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].lossless) return static_cast<int>(i);
    return 0;
}

int avi_set_encoder(const std::string& name) {
    if (!name.empty() && find_encoder(name) < 0) return 0;
    avi.encoder = name;
    return 1;
}

const std::string& avi_encoder() {
    return avi.encoder;
}

int avi_cmdline_encoder(const char* name) {
    if (avi_set_encoder(name)) {
        avi.encoder_fixed = true;
        return CMDLINE_CONTINUE;
    }
    std::string offered;
    for (const AviEncoder& e : avi_encoders())
        offered += " " + e.name;
    std::fprintf(stderr, "prismora: no video encoder \"%s\" here; on offer:%s\n", name,
                 offered.empty() ? " none" : offered.c_str());
    return EXIT_USAGE;
}

int video_save_to_avi(uint32_t ask, const char* path) {
    if (g_bRecordingVideo) {
        g_bRecordingVideo = 0;
        Video_CloseOutput();
        return 1;
    }
    std::string file = path ? path : "";
    if (ask && !ui_select_file(FileDialogKind::SaveAvi, file)) return 0;
    if (file.empty()) return 0;
    if (!Video_OpenOutput(file.c_str(), g_bSound)) return 0;
    g_bRecordingVideo = 2;
    return 1;
}

int Video_OpenOutput(const char* path, uint32_t with_sound) {
    if (avi.open) Video_CloseOutput();
    if (avi.backend == nullptr) {
        host_message_box(DEFAULT_TITLE, "Could not init AVI subsystem!");
        return 0;
    }
    // The compression choice comes before anything is created, so that cancelling it leaves
    // no file behind.
    const auto& list = avi_encoders();
    int chosen = avi.encoder.empty() ? avi_default_encoder() : find_encoder(avi.encoder);
    if (avi_choose_encoder && !avi.encoder_fixed && !list.empty()) {
        chosen = avi_choose_encoder(list, chosen);
        if (chosen < 0 || chosen >= static_cast<int>(list.size())) return 0;
        avi.encoder = list[static_cast<size_t>(chosen)].name;
    }
    if (chosen < 0) {
        std::fprintf(stderr, "AVI: no video encoder is available\n");
        host_message_box(DEFAULT_TITLE, "Could not create video stream!");
        return 0;
    }

    // The frame block, as large as the largest output bitmap.
    avi.frame.reset(new (std::nothrow) uint8_t[size_t{MAX_WIDTH} * MAX_HEIGHT * 4]);
    if (!avi.frame) {
        StatusBarFailure("AVI: an error occured.");
        return 0;
    }
    avi.width = canvas ? canvas->width : 384;
    avi.height = canvas ? canvas->height : 288;
    const uint32_t freq = machine_cfg[active_machine_cfg].screen_freq;
    avi.frame_rate = freq != 0 ? freq : 50;

    // The back end writes a temporary file beside the target, which replaces it only when the
    // recording is complete; a FIFO or a device named here is refused without being opened.
    std::string error;
    AviOpenResult r = AviOpenResult::NoFile;
    if (!user_file_create(avi.out, path))
        error = std::string(path) + ": " + avi.out.error;
    else
        r = avi.backend->open(avi.out.temp_path.c_str(),
                              list[static_cast<size_t>(chosen)].name.c_str(), avi.width,
                              avi.height, avi.frame_rate, with_sound != 0, AVI_INFO_TEXT, error);
    if (r == AviOpenResult::NoFile || r == AviOpenResult::NoVideo) {
        user_file_abort(avi.out);
        if (!error.empty()) std::fprintf(stderr, "AVI: %s\n", error.c_str());
        if (r == AviOpenResult::NoFile)
            host_message_box(path, "Could not open file stream!");
        else
            host_message_box(DEFAULT_TITLE, "Could not create video stream!");
        avi.frame.reset();
        return 0;
    }
    avi.sound = r == AviOpenResult::Ok && with_sound;
    if (with_sound && r == AviOpenResult::OkWithoutSound) {
        if (!error.empty()) std::fprintf(stderr, "AVI: %s\n", error.c_str());
        host_message_box(DEFAULT_TITLE, "Could not create sound stream!");
    }
    if (avi.sound) {
        tap_start();
        tap_attach();
    }
    avi.open = true;
    avi.failed = false;
    avi.path = path;
    avi.video_frames = avi.sound_frames = 0;
    g_bRecordingVideo = 2;
    StatusBarText("Streaming video to file: %s...", path);
    return 1;
}

void avi_add_frame() {
    if (!avi.open || avi.failed) return;
    uint32_t w, h, stride;
    const uint8_t* pixels = picture_of(canvas, w, h, stride);
    bool ok = avi.backend->write_video(pixels, w, h, stride) != 0;
    if (ok) avi.video_frames++;
    if (ok && avi.sound) {
        tap_attach(); // a sound device opened since the start takes the tap in front of it
        uint32_t count = 0;
        const int16_t* samples = tap_take_frame(count);
        ok = count == 0 || avi.backend->write_sound(samples, count) != 0;
        if (ok) avi.sound_frames++;
    }
    if (!ok) {
        // A file that cannot take a frame (the disk full) is finished at once, and the close
        // says that it is incomplete.
        avi.failed = true;
        g_bRecordingVideo = 0;
        Video_CloseOutput();
        return;
    }
    if (avi.video_frames % 100 == 0)
        StatusBarText("Streaming video... %u frames written so far. Alt+I to stop.",
                      avi.video_frames);
}

void Video_CloseOutput() {
    g_bRecordingVideo = 0;
    bool complete = true;
    std::string error;
    if (avi.open) {
        if (avi.sound) tap_detach();
        complete = avi.backend->close(error) != 0 && !avi.failed;
        if (complete && !user_file_commit(avi.out)) {
            complete = false;
            error = avi.out.error;
        }
        if (!complete) user_file_abort(avi.out);
        avi.out = UserFile{};
        avi.open = false;
        avi.sound = false;
    }
    avi.frame.reset();
    if (complete)
        StatusBarText("Video stream closed. %u frames written.", avi.video_frames);
    else
        StatusBarFailure("AVI: %s is incomplete: %s (%u frames written). It is not saved; a file "
                         "of that name is left as it was.",
                         avi.path.c_str(),
                         error.empty() ? "a frame could not be written" : error.c_str(),
                         avi.video_frames);
}

int avi_is_recording() {
    return avi.open ? 1 : 0;
}

uint32_t avi_frames_written() {
    return avi.video_frames;
}
