/*
 * Looks up a control's tooltip text by id in a fixed table, falling back to the id's decimal text.
 */
#include "ToolTips.h"

namespace {

struct ToolTip {
    int id;
    const char* text;
};

constexpr ToolTip kToolTips[] = {
    {1000, "現在のトラック"},
    {1001, "現在のタイム"},
    {1002, "再生"},
    {1003, "一時停止"},
    {1004, "後トラックに移動"},
    {1005, "前トラックに移動"},
    {1006, "停止"},
    {1010, "ＣＤ利用可能トラック"},
    {1011, "メディアの状態"},
    {1012, "プログラム再生リスト"},
    {1016, "プログラムリストに追加"},
    {1017, "ディスクトレイを閉める"},
    {1018, "ディスクトレイを開ける"},
    {1019, "総合タイム"},
    {1020, "カレント残タイム"},
    {1021, "現在のモード"},
    {1022, "プログラムリストのクリア"},
    {1023, "ＣＤ"},
    {1024, "ＭＩＤＩ"},
    {1025, "ＭＰ３"},
    {1026, "ＭＩＤＩ利用可能ファイル"},
    {1027, "ＭＰ３利用可能ファイル"},
};

}  // namespace

QString ToolTipText(int id) {
    if (id == 0) return {};
    for (const ToolTip& tip : kToolTips)
        if (tip.id == id) return QString::fromUtf8(tip.text);
    // The search returns the first match; for an id the table lacks, say 1013, the fallback text
    // is "1013".
    return QString::number(id);
}
