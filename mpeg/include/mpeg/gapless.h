// Gapless playback of Layer III streams: what encoders say about the samples they added.
//
// An encoder delays the sound by a number of samples at the start of the stream and pads the
// last frame; the decoder's own filter bank adds 529 samples of delay. Encoders record their
// numbers in one of three places:
// - an information frame in place of the first audio frame (Xing "Xing"/"Info", with the LAME
//   extension carrying the delay and padding; Fraunhofer's "VBRI" carrying the delay), which
//   also gives the stream's frame count, so its length is known without reading the file;
// - iTunes' ID3v2 comment "iTunSMPB" (delay, padding and the sample count in hexadecimal).
// The readers here only look at bytes given to them; Mp3GaplessPlan decides whether the numbers
// fit the stream and turns them into the samples to drop and to keep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/mpa.h"

// The decoder's own delay: Layer III output lags its input by this many samples at full rate.
inline constexpr int32_t kMp3DecoderDelay = 529;

// The largest encoder delay or padding accepted, in samples: the width of the LAME fields.
inline constexpr int32_t kMp3MaxCodecSamples = 4095;

enum class Mp3TagKind { None, Xing, Vbri };

// What the first frame holds when it is an information frame.
struct Mp3InfoFrame {
    Mp3TagKind kind = Mp3TagKind::None;
    int64_t frames = -1;   // audio frames after the information frame; -1 not given
    int64_t bytes = -1;    // bytes of the stream, the information frame included; -1 not given
    int32_t delay = -1;    // encoder delay in samples; -1 not given
    int32_t padding = -1;  // encoder padding in samples; -1 not given
};

// Reads the information frame at `frame` (`len` bytes held; the frame's header `h`). Returns
// false, leaving *tag at its defaults, when the frame is an ordinary audio frame (or not all of
// the tag lies within `len`). Only Layer III streams carry one.
bool Mp3ReadInfoFrame(const uint8_t* frame, size_t len, const MpegHeader& h, Mp3InfoFrame* tag);

// The numbers of an iTunSMPB comment.
struct Mp3ItunSmpb {
    int32_t delay = 0;
    int32_t padding = 0;
    int64_t samples = 0;  // the sound's length in samples; 0 not given
};

// Looks for a comment frame (COMM, or COM in version 2.2) described "iTunSMPB" in the ID3v2 tag
// of `len` bytes at `tag` (header included) and reads its first four numbers. False when there
// is none or its text is not such a list.
bool Mp3FindItunSmpb(const uint8_t* tag, size_t len, Mp3ItunSmpb* smpb);

// Parses the text of an iTunSMPB comment: " 00000000 00000210 000003C0 0000000000AC44C0 ...".
bool Mp3ParseItunSmpb(const char* text, size_t len, Mp3ItunSmpb* smpb);

// What to play of a stream, in full-rate samples of the decoder's output (which begins with
// the information frame's own samples when there is one).
struct Mp3Gapless {
    bool trimmed = false;      // false: play every decoded sample, as a stream without a tag
    int64_t skip = 0;          // samples dropped at the start
    int64_t length = -1;       // samples kept after them; -1 to the end of the stream
    int64_t audioFrames = -1;  // frames of sound (the information frame not counted); -1 unknown
    // The padding is shorter than the decoder's delay: the sound goes on in the next file, as
    // lame --nogap writes an album's tracks, and the decoder should carry on into it.
    bool continues = false;
};

// Decides from the first frame's header, its information frame, an iTunSMPB comment (null when
// none) and the bytes of the stream from its first frame on (-1 when unknown, for a pipe)
// what is played. The numbers are not trusted when they do not fit: a delay or padding beyond
// kMp3MaxCodecSamples, nothing left to play, or a frame count or byte count the stream's size
// cannot hold. Then the stream plays as one without a tag.
Mp3Gapless Mp3GaplessPlan(const MpegHeader& h, const Mp3InfoFrame& info, const Mp3ItunSmpb* smpb,
                          int64_t streamBytes);

// The samples of `plan` at an output rate reduced by `reduction` (0 full, 1 half, 2 quarter):
// the start rounded down, the length up.
int64_t Mp3ReducedSkip(const Mp3Gapless& plan, int32_t reduction);
int64_t Mp3ReducedLength(const Mp3Gapless& plan, int32_t reduction);
