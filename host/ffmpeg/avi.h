// SPDX-License-Identifier: GPL-3.0-or-later
// The AVI recorder's file writer on FFmpeg (libavformat, libavcodec, libswscale): an AVI
// container with one video stream made by an encoder of this FFmpeg and one stream of
// 16-bit mono PCM at 48000 Hz, the subject text in the file's INFO list.
//
//     avi_ffmpeg_register();   // once, before start-up; the recorder (host/avi.h) then uses it
#pragma once

void avi_ffmpeg_register();
