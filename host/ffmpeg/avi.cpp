// SPDX-License-Identifier: GPL-3.0-or-later
// The AVI file writer on FFmpeg.
#include "host/ffmpeg/avi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "host/avi.h"

namespace {
// Encodes pictures through an FFmpeg video encoder and 16-bit mono sound as plain PCM into one AVI
// file, offered to the rest of the program as a table of functions. A recording runs open, then
// any mix of picture and sound writes, then close, all sharing the single state object `ff`.
// Pictures are converted to the encoder's pixel format, encoded and interleaved with the sound by
// the muxer. The first failure is kept as text in `ff.error`; later writes then refuse at once,
// and close reports it.
constexpr int SAMPLE_RATE = 48000;
// Bit rate for encoders that lose detail anyway: enough for a sharp 768 x 576 picture.
constexpr int64_t LOSSY_BIT_RATE = 8000000;

// Encoders offered first, in this order: lossless ones that suit a computer's screen.
const char* const PREFERRED[] = {"zmbv",    "ffv1",    "utvideo", "magicyuv",
                                 "huffyuv", "ffvhuff", "png",     "rawvideo"};

// Names of encoders that drive hardware or a platform service, which a recording cannot
// count on.
const char* const DEVICE_SUFFIXES[] = {"_nvenc",        "_qsv",        "_vaapi", "_v4l2m2m",
                                       "_omx",          "_amf",        "_mf",    "_vulkan",
                                       "_videotoolbox", "_mediacodec", "_cuvid"};

// State of the one recording. A non-null `oc` means a recording is open; the streams belong to
// `oc` and are freed with it, while the other pointers are released one by one.
struct FfmpegAvi {
    AVFormatContext* oc = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    // Next timestamps, each in its own unit: `video_pts` counts frames, `sound_pts` counts
    // samples. At 50 frames a second, video_pts 100 and sound_pts 96000 both mean 2 seconds.
    int64_t video_pts = 0;
    int64_t sound_pts = 0;
    std::string path;
    std::string error; // the first write failure
};
FfmpegAvi ff;

std::string av_error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The pixel format the encoder gets: the best it takes for a B, G, R, 0 picture that the
// scaler can make. AV_PIX_FMT_NONE when there is none.
AVPixelFormat best_format(const AVCodec* codec, int* loss) {
    // A codec that declares no format list is treated as unusable, which also keeps it out of the
    // encoder list.
    if (codec->pix_fmts == nullptr) return AV_PIX_FMT_NONE;
    AVPixelFormat usable[256];
    int n = 0;
    // Stops at 255 entries so that the terminator below still fits in the array.
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE && n < 255; ++p)
        if (sws_isSupportedOutput(*p)) usable[n++] = *p;
    usable[n] = AV_PIX_FMT_NONE;
    if (n == 0) return AV_PIX_FMT_NONE;
    // `loss` receives FF_LOSS_ flags telling what a BGR0 picture loses in the chosen format; the
    // encoder list uses them to decide whether a recording is lossless.
    return avcodec_find_best_pix_fmt_of_list(usable, AV_PIX_FMT_BGR0, 0, loss);
}

// Checks the capability flag, then any hardware configuration, and last the name, because a
// wrapper for a device may announce neither of the first two.
bool is_device_encoder(const AVCodec* codec) {
    if (codec->capabilities & AV_CODEC_CAP_HARDWARE) return true;
    if (avcodec_get_hw_config(codec, 0) != nullptr) return true;
    const std::string name = codec->name;
    for (const char* s : DEVICE_SUFFIXES)
        if (name.find(s) != std::string::npos) return true;
    return false;
}

// Rank in PREFERRED, lower first: "zmbv" gives 0, "png" 6, and a name not in the list 8, behind
// all listed ones.
int preference(const std::string& name) {
    const auto* end = std::end(PREFERRED);
    const auto* at = std::find(std::begin(PREFERRED), end, name);
    return at == end ? static_cast<int>(std::size(PREFERRED)) : static_cast<int>(at - PREFERRED);
}

void ffmpeg_list_encoders(std::vector<AviEncoder>& out) {
    const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
    if (avi == nullptr) return;
    void* it = nullptr;
    std::vector<AviEncoder> found;
    while (const AVCodec* codec = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO) continue;
        // Experimental encoders are left out because avcodec_open2 refuses them unless the
        // compliance level is lowered, which ffmpeg_open does not do.
        if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) continue;
        if (is_device_encoder(codec)) continue;
        // Only a definite 1 counts: the query can also return a negative value when the muxer
        // cannot tell.
        if (avformat_query_codec(avi, codec->id, FF_COMPLIANCE_NORMAL) != 1) continue;
        int loss = 0;
        if (best_format(codec, &loss) == AV_PIX_FMT_NONE) continue;
        const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
        // Some codecs carry both properties because they have a lossy and a lossless mode; those
        // count as lossy here.
        const bool lossless_codec =
            d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
        // The picture must also survive the pixel format the encoder is given.
        const int lossy_formats = FF_LOSS_RESOLUTION | FF_LOSS_DEPTH | FF_LOSS_COLORSPACE |
                                  FF_LOSS_COLORQUANT | FF_LOSS_CHROMA;
        AviEncoder e;
        e.name = codec->name;
        e.description = codec->long_name ? codec->long_name : codec->name;
        // A lossless codec that takes only 4:2:0 pictures, for example, sets FF_LOSS_CHROMA and is
        // therefore not offered as lossless.
        e.lossless = lossless_codec && !(loss & lossy_formats);
        found.push_back(e);
    }
    // Lossless encoders come first, then the order of PREFERRED, then the name, which decides
    // between unlisted encoders since they all rank 8.
    std::stable_sort(found.begin(), found.end(), [](const AviEncoder& a, const AviEncoder& b) {
        if (a.lossless != b.lossless) return a.lossless;
        const int pa = preference(a.name), pb = preference(b.name);
        if (pa != pb) return pa < pb;
        return a.name < b.name;
    });
    out.insert(out.end(), found.begin(), found.end());
}

// Frees whatever has been built so far, so each failure path of ffmpeg_open can call it at any
// stage. It leaves `error`, `path` and the timestamps alone.
void release() {
    sws_freeContext(ff.sws);
    ff.sws = nullptr;
    av_frame_free(&ff.frame);
    av_packet_free(&ff.packet);
    avcodec_free_context(&ff.enc);
    if (ff.oc) {
        // The file is closed before the context goes, because avformat_free_context does not close
        // `pb` and the pointer to it would be lost.
        if (ff.oc->pb) avio_closep(&ff.oc->pb);
        avformat_free_context(ff.oc);
        ff.oc = nullptr;
    }
    ff.video = ff.sound = nullptr;
}

// Sends a frame (or null: the end) to the encoder and writes the packets it gives back.
int encode(AVFrame* frame) {
    int r = avcodec_send_frame(ff.enc, frame);
    if (r < 0) {
        if (ff.error.empty()) ff.error = "encoding failed: " + av_error_text(r);
        return 0;
    }
    for (;;) {
        r = avcodec_receive_packet(ff.enc, ff.packet);
        // EAGAIN means the encoder wants another frame before it gives more; EOF comes once the
        // flush started by a null frame is complete. Both are normal ends, and a frame may well
        // yield no packet at all.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 1;
        if (r < 0) {
            if (ff.error.empty()) ff.error = "encoding failed: " + av_error_text(r);
            return 0;
        }
        // The muxer may replace the stream's time base when the header is written, so packet times
        // are converted from the encoder's units each time.
        av_packet_rescale_ts(ff.packet, ff.enc->time_base, ff.video->time_base);
        ff.packet->stream_index = ff.video->index;
        r = av_interleaved_write_frame(ff.oc, ff.packet);
        if (r < 0) {
            if (ff.error.empty()) ff.error = "writing failed: " + av_error_text(r);
            return 0;
        }
    }
}

AviOpenResult ffmpeg_open(const char* path, const char* encoder, uint32_t width, uint32_t height,
                          uint32_t frame_rate, bool sound, const char* info, std::string& error) {
    const int fps = frame_rate != 0 ? static_cast<int>(frame_rate) : 50;
    // Must come before the reset below, which would otherwise overwrite the pointers of a
    // recording still open and leak them.
    release();
    ff = FfmpegAvi{};
    ff.path = path;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (codec == nullptr) {
        error = std::string("no video encoder ") + encoder;
        return AviOpenResult::NoVideo;
    }
    int r = avformat_alloc_output_context2(&ff.oc, nullptr, "avi", path);
    if (r < 0 || ff.oc == nullptr) {
        error = "the AVI writer is missing: " + av_error_text(r);
        release();
        return AviOpenResult::NoVideo;
    }

    // The encoder first: one that cannot take these frames leaves no file behind.
    ff.enc = avcodec_alloc_context3(codec);
    if (ff.enc == nullptr) {
        error = "out of memory";
        release();
        return AviOpenResult::NoVideo;
    }
    int loss = 0;
    ff.enc->width = static_cast<int>(width);
    ff.enc->height = static_cast<int>(height);
    ff.enc->pix_fmt = best_format(codec, &loss);
    // One tick is one frame, so the frame counter serves directly as the timestamp.
    ff.enc->time_base = AVRational{1, fps};
    ff.enc->framerate = AVRational{fps, 1};
    ff.enc->sample_aspect_ratio = AVRational{1, 1};
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
    if (d && (d->props & AV_CODEC_PROP_LOSSY)) ff.enc->bit_rate = LOSSY_BIT_RATE;
    // Has to be set before avcodec_open2, where the encoder decides whether its headers go into
    // the extradata or into the packets.
    if (ff.oc->oformat->flags & AVFMT_GLOBALHEADER) ff.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(ff.enc, codec, nullptr);
    if (r < 0) {
        error = std::string("the video encoder ") + encoder + " cannot take " +
                std::to_string(width) + " x " + std::to_string(height) +
                " frames: " + av_error_text(r);
        release();
        return AviOpenResult::NoVideo;
    }
    ff.video = avformat_new_stream(ff.oc, nullptr);
    ff.frame = av_frame_alloc();
    ff.packet = av_packet_alloc();
    // The parameters are copied only after the encoder is open, so that they include the extradata
    // it made.
    if (ff.video == nullptr || ff.frame == nullptr || ff.packet == nullptr ||
        avcodec_parameters_from_context(ff.video->codecpar, ff.enc) < 0) {
        error = "out of memory";
        release();
        return AviOpenResult::NoVideo;
    }
    ff.video->time_base = ff.enc->time_base;
    ff.video->avg_frame_rate = AVRational{fps, 1};
    ff.frame->format = ff.enc->pix_fmt;
    ff.frame->width = ff.enc->width;
    ff.frame->height = ff.enc->height;
    // Allocates by the format and size set just above, so those must be filled in first.
    if (av_frame_get_buffer(ff.frame, 0) < 0) {
        error = "out of memory";
        release();
        return AviOpenResult::NoVideo;
    }

    AviOpenResult result = AviOpenResult::Ok;
    if (sound) {
        ff.sound = avformat_new_stream(ff.oc, nullptr);
        if (ff.sound == nullptr) {
            // Missing sound does not stop the recording: the video goes on, and the result
            // together with `error` tells the caller.
            error = "the sound stream could not be made";
            result = AviOpenResult::OkWithoutSound;
        } else {
            AVCodecParameters* p = ff.sound->codecpar;
            p->codec_type = AVMEDIA_TYPE_AUDIO;
            p->codec_id = AV_CODEC_ID_PCM_S16LE;
            p->format = AV_SAMPLE_FMT_S16;
            p->sample_rate = SAMPLE_RATE;
            av_channel_layout_default(&p->ch_layout, 1);
            p->bits_per_coded_sample = 16;
            // One mono sample of 16 bits is 2 bytes, which gives 48000 * 16 = 768000 bits a
            // second.
            p->block_align = 2;
            p->bit_rate = int64_t{SAMPLE_RATE} * 16;
            ff.sound->time_base = AVRational{1, SAMPLE_RATE};
        }
    }
    av_dict_set(&ff.oc->metadata, "ISBJ", info, 0);

    // A file made here and left unusable is removed again; nothing else ever is (the path may
    // name a device or a file of the user's).
    std::error_code ec;
    // Must be asked before avio_open creates the file. A failed check counts as "existed", so in
    // doubt nothing is deleted.
    const bool existed = std::filesystem::exists(path, ec) || ec;
    r = avio_open(&ff.oc->pb, path, AVIO_FLAG_WRITE);
    if (r < 0) {
        error = std::string(path) + ": " + av_error_text(r);
        release();
        return AviOpenResult::NoFile;
    }
    r = avformat_write_header(ff.oc, nullptr);
    if (r < 0) {
        error = "the AVI header could not be written: " + av_error_text(r);
        // Closes the file before it is removed below.
        release();
        if (!existed && std::filesystem::is_regular_file(path, ec))
            std::filesystem::remove(path, ec);
        return AviOpenResult::NoVideo;
    }
    return result;
}

int ffmpeg_write_video(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    if (ff.oc == nullptr || !ff.error.empty()) return 0;
    // The context is reused while the sizes and formats stay the same and rebuilt when they
    // change. The encoder's size is fixed at open, so a picture of another size is scaled to it,
    // by nearest pixel.
    ff.sws = sws_getCachedContext(ff.sws, static_cast<int>(width), static_cast<int>(height),
                                  AV_PIX_FMT_BGR0, ff.enc->width, ff.enc->height, ff.enc->pix_fmt,
                                  SWS_POINT, nullptr, nullptr, nullptr);
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a buffer of its own before it is overwritten.
    if (ff.sws == nullptr || av_frame_make_writable(ff.frame) < 0) {
        ff.error = "the picture could not be converted";
        return 0;
    }
    const uint8_t* src[4] = {pixels, nullptr, nullptr, nullptr};
    const int src_stride[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(ff.sws, src, src_stride, 0, static_cast<int>(height), ff.frame->data,
              ff.frame->linesize);
    ff.frame->pts = ff.video_pts++;
    return encode(ff.frame);
}

int ffmpeg_write_sound(const int16_t* samples, uint32_t count) {
    if (ff.oc == nullptr || ff.sound == nullptr || !ff.error.empty()) return 0;
    // The packet is shared with `encode`, so leftover fields are cleared first.
    av_packet_unref(ff.packet);
    // Not reference-counted: the muxer copies what it keeps.
    ff.packet->data = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(samples));
    ff.packet->size = static_cast<int>(count * 2);
    const AVRational tb{1, SAMPLE_RATE};
    // PCM needs no reordering, so both timestamps are equal. With 960 samples per call, the second
    // call starts at 960, which is 20 ms.
    ff.packet->pts = ff.packet->dts = av_rescale_q(ff.sound_pts, tb, ff.sound->time_base);
    ff.packet->duration = av_rescale_q(count, tb, ff.sound->time_base);
    ff.packet->stream_index = ff.sound->index;
    ff.packet->flags |= AV_PKT_FLAG_KEY;
    ff.sound_pts += count;
    const int r = av_interleaved_write_frame(ff.oc, ff.packet);
    // The samples belong to the caller, so the packet must not keep pointing at them after the
    // call.
    ff.packet->data = nullptr;
    ff.packet->size = 0;
    if (r < 0) {
        ff.error = "writing failed: " + av_error_text(r);
        return 0;
    }
    return 1;
}

// Returns 1 without touching `error` when nothing is open. Otherwise it flushes the encoder,
// writes the trailer and closes the file, in that order.
int ffmpeg_close(std::string& error) {
    if (ff.oc == nullptr) return 1;
    bool ok = ff.error.empty();
    if (ok) ok = encode(nullptr) != 0; // the frames the encoder still holds
    // Written even after an earlier failure, though the flush is then skipped.
    const int r = av_write_trailer(ff.oc);
    if (r < 0 && ff.error.empty())
        ff.error = "the AVI index could not be written: " + av_error_text(r);
    if (ff.oc->pb) {
        // Output is buffered, so a failed write may show up only after this flush, in `pb->error`.
        avio_flush(ff.oc->pb);
        if (ff.oc->pb->error < 0 && ff.error.empty())
            ff.error = "writing failed: " + av_error_text(ff.oc->pb->error);
        if (avio_closep(&ff.oc->pb) < 0 && ff.error.empty()) ff.error = "closing the file failed";
    }
    ok = ff.error.empty();
    error = ff.error;
    release();
    ff.error.clear();
    return ok ? 1 : 0;
}

// The entries are positional and must keep the order of AviBackend's members.
const AviBackend ffmpeg_backend = {"FFmpeg",           ffmpeg_list_encoders, ffmpeg_open,
                                   ffmpeg_write_video, ffmpeg_write_sound,   ffmpeg_close};
} // namespace

void avi_ffmpeg_register() {
    // Only real trouble on standard error; the encoders' chatter stays quiet.
    av_log_set_level(AV_LOG_ERROR);
    avi_register_backend(&ffmpeg_backend);
}
