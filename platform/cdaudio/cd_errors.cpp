#include <string>

#include "platform/cdaudio/cdaudio.h"

namespace orvane::cdaudio {

std::string CdErrorText(int32_t code) {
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

}  // namespace orvane::cdaudio
