// SPDX-License-Identifier: GPL-3.0-or-later
// AVI recording: every emulated frame becomes one video frame of a stream at the machine's
// screen frequency (50 frames per second, 60, or the custom one), and, when sound is on, the
// samples the mixer made in that frame (960 at 50 Hz, 800 at 60 Hz: 16-bit mono PCM at
// 48000 Hz) join a sound stream, so that the file plays at emulated time.
//
// This part is platform-free: the start/stop command, the status texts, the frame taken from
// the output bitmap `canvas` and the sound taken from the mixer. The file itself is written
// by a back end that the front end registers at start-up (FFmpeg, host/ffmpeg/avi.h); with
// none registered a start fails with "Could not init AVI subsystem!".
//
//     avi_ffmpeg_register();              // once, before start-up
//     video_save_to_avi(1, "");           // Alt+I: asks for a file and an encoder
//     ... each frame: machine_run(); update_screen(1); if (g_bRecordingVideo) avi_add_frame();
//     video_save_to_avi(1, "");           // Alt+I again: the file is finished
//     Video_CloseOutput();                // at program exit (emu_close does it)
//
// The sound stream takes the mixer's finished fragments as the output driver receives them
// (a tap in front of the registered driver): for every video frame as many samples as the
// mixer made in it. The tap starts with the silence that stands in for the fragment the mixer
// has begun, so that a frame never finds its samples still unfinished: the sound runs one
// fragment (20 ms) behind the picture. When no sound device runs (the null driver) the
// recorder is the device: it tells the mixer's lead controller how much it holds, so the
// mixer makes the samples the recording takes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 0 = not recording, 2 = recording.
extern uint32_t g_bRecordingVideo;

// A video encoder the back end can put into an AVI file.
struct AviEncoder {
    std::string name;        // the back end's name, e.g. "zmbv"
    std::string description; // one line for the choice dialog
    bool lossless;           // every frame decodes to the exact picture
};

// What an attempt to open the file came to.
enum class AviOpenResult {
    Ok,             // file, video stream and (when asked for) sound stream
    OkWithoutSound, // file and video stream; the sound stream could not be made
    NoFile,         // the file could not be created; nothing was written
    NoVideo,        // the encoder or the video stream could not be set up; nothing left
};

// The file writer behind the recorder. Every function runs on the GUI thread.
struct AviBackend {
    const char* name;
    // The video encoders usable in an AVI file, lossless ones first, best first.
    void (*list_encoders)(std::vector<AviEncoder>& out);
    // Creates the file: a video stream of width x height at frame_rate frames per second made
    // by `encoder`, a sound stream of 16-bit mono PCM at 48000 Hz when `sound`, and `info` as
    // the file's subject ("ISBJ"). On failure nothing is left on disk and `error` says why.
    AviOpenResult (*open)(const char* path, const char* encoder, uint32_t width, uint32_t height,
                          uint32_t frame_rate, bool sound, const char* info, std::string& error);
    // One picture of width x height pixels in B, G, R, 0 byte order, rows top-down, `stride`
    // bytes apart; scaled to the stream's size when it differs. 1 on success.
    int (*write_video)(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
    // `count` samples of sound. 1 on success.
    int (*write_sound)(const int16_t* samples, uint32_t count);
    // Finishes the file. 1 when it is complete; else `error` says why.
    int (*close)(std::string& error);
};

void avi_register_backend(const AviBackend* backend);
const AviBackend* avi_backend();

// The encoders on offer (lossless first), and the index of the one chosen when nobody
// chooses: zmbv when present, else the first lossless one, else the first; -1 with none.
const std::vector<AviEncoder>& avi_encoders();
int avi_default_encoder();
// The encoder used by the next start; empty: the default. Set by --avi-codec and by the
// choice dialog. Returns 1 when `name` is on offer (or empty), else 0 and nothing changes.
int avi_set_encoder(const std::string& name);
const std::string& avi_encoder();

// The front end's encoder choice dialog, shown when a recording starts: returns the index in
// `offered` of the chosen encoder, or -1 when cancelled (nothing is started and nothing is
// said). Null (headless): the encoder set by avi_set_encoder, else the default, is taken.
// Not asked when --avi-codec named the encoder.
using AviChooseEncoder = int (*)(const std::vector<AviEncoder>& offered, int preselected);
extern AviChooseEncoder avi_choose_encoder;

// The start/stop command. Not recording: with `ask`, the file dialog for video files names
// the file (cancelled: returns 0); else `path` is the file. Recording: the file is finished.
// Returns 0 when a start was cancelled or failed, else 1.
int video_save_to_avi(uint32_t ask, const char* path);
// Starts a recording into `path` with the chosen encoder (g_bRecordingVideo := 2). 1 on
// success.
int Video_OpenOutput(const char* path, uint32_t with_sound);
// Takes the frame now in `canvas` and the frame's sound into the file. Called by the main
// loop after every emulated frame while g_bRecordingVideo.
void avi_add_frame();
// Finishes the file (if one is open) and says how many frames it holds.
void Video_CloseOutput();
int avi_is_recording();
// Frames written to the open (or last) recording.
uint32_t avi_frames_written();

// --avi-codec NAME: the encoder for recordings of this run, asked no more. An unknown name
// lists the encoders on offer. Returns CMDLINE_CONTINUE or EXIT_USAGE.
int avi_cmdline_encoder(const char* name);
