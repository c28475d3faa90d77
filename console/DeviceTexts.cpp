/*
 * Turns error codes from the CD device and the MIDI sequencer into the texts shown to the user.
 * Each known code has its own fixed text, and any other code gets a generic text that carries its
 * number. Whether the MIDI codes have their own texts depends on whether the build defines
 * ORVANE_HAVE_MIDI; without it, every MIDI code gets the generic text.
 */
#include "console/DeviceTexts.h"

#include "platform/cdaudio/cdaudio.h"
#ifdef ORVANE_HAVE_MIDI
#include "platform/midi/midi.h"
#endif

std::string CdErrorText(int32_t code) {
    using namespace orvane::cdaudio;
    // A code outside the known ones falls to the default, whose text carries the code in decimal,
    // so an unknown 42 still shows 42.
    switch (code) {
        case kCdOk:
            return "エラーはありません。";
        case kCdNoDrive:
            return "CD ドライブが見つかりません。";
        case kCdDriveUnusable:
            return "CD ドライブを使用できません。";
        case kCdImageUnreadable:
            return "ディスクイメージ (CUE/BIN) を読み込めません。";
        case kCdNoMedium:
            return "ドライブにディスクがありません。";
        case kCdNotOpen:
            return "CD デバイスが開かれていません。";
        case kCdBadTrack:
            return "指定されたトラックはディスクにありません。";
        case kCdNotAudio:
            return "ディスクにオーディオトラックがありません。";
        case kCdUnsupported:
            return "この CD デバイスではその操作はできません。";
        case kCdNoAudioOutput:
            return "音声出力デバイスを開けません。";
        case kCdDataTrack:
            return "指定されたトラックはデータトラックです。";
        default:
            return "CD デバイスのエラーです (コード " + std::to_string(code) + ")。";
    }
}

std::string MidiErrorText(int32_t code) {
#ifdef ORVANE_HAVE_MIDI
    using namespace orvane::midi;
    // This switch has no default, so an unknown code leaves it and reaches the generic text below
    // with its number.
    switch (code) {
        case kMidiOk:
            return "エラーはありません";
        case kMidiFileNotFound:
            return "ファイルが見つかりません";
        case kMidiFileUnreadable:
            return "ファイルを読み込めません";
        case kMidiNotMidi:
            return "MIDIファイルではありません";
        case kMidiCorrupt:
            return "MIDIファイルが壊れています";
        case kMidiNoSoundFont:
            return "サウンドフォントがありません (timgm6mb-soundfont をインストールしてください)";
        case kMidiNotOpen:
            return "ファイルが開かれていません";
        case kMidiOutputFailed:
            return "オーディオ出力を開けません";
        case kMidiNothingToPlay:
            return "再生する音がありません";
        case kMidiUnsupported:
            return "この操作はできません";
        case kMidiCancelled:
            return "読み込みを中止しました";
    }
    return "不明なエラーです (" + std::to_string(code) + ")";
#else
    // A build without the sequencer has no text of its own for its codes.
    return "MIDI シーケンサのエラーです (コード " + std::to_string(code) + ")。";
#endif
}
