/*
 * Turns text of an unknown 8-bit encoding into UTF-8. LegacyTextToUtf8 tries three readings in
 * order: a strict UTF-8 check that keeps the text as it is, then CP932 through an iconv
 * descriptor, then a byte-for-byte Latin-1 mapping that cannot fail. Cp932Converter owns the
 * descriptor, closes it only when opening worked, and resets it before each conversion so that one
 * converter can serve many strings in turn.
 */
#include "platform/text/legacy_text.h"

#include <cstdint>

namespace orvane::text {

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = 0;
        // Only the second byte of a sequence has a narrower range. Lead E0 needs A0 to BF, which
        // refuses the overlong E0 80 80. Lead ED needs 80 to 9F, which refuses surrogates from ED
        // A0 80 up.
        uint32_t lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A lead at index i with n continuation bytes needs index i+n to exist. For a lone C3,
        // i=0, n=1 and size 1, so 1 >= 1 refuses it.
        if (i + n >= text.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
        }
        i += n + 1;
    }
    return true;
}

Cp932Converter::Cp932Converter() : cd_(iconv_open("UTF-8", "CP932")) {}

Cp932Converter::~Cp932Converter() {
    if (Ready()) iconv_close(cd_);
}

bool Cp932Converter::Ready() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);
}

bool Cp932Converter::Convert(std::string_view in, std::string& out) {
    if (!Ready()) return false;
    // Resets the conversion state, so an earlier failed conversion leaves nothing behind for this
    // one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // A CP932 character of one or two bytes becomes at most three bytes of UTF-8.
    out.resize(in.size() * 3 + 4);
    char* from = const_cast<char*>(in.data());
    size_t fromLeft = in.size();
    char* to = out.data();
    size_t toLeft = out.size();
    const size_t done = iconv(cd_, &from, &fromLeft, &to, &toLeft);
    // Input that is only partly converted also counts as failure, so LegacyTextToUtf8 falls back
    // to Latin-1.
    if (done == static_cast<size_t>(-1) || fromLeft != 0) return false;
    out.resize(out.size() - toLeft);
    return true;
}

std::string Latin1ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Bytes 80 to FF take two bytes of UTF-8. E9 gives C3 A9: 0xC0|(0xE9>>6) is C3, and
            // 0x80|0x29 is A9.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string LegacyTextToUtf8(std::string_view in) {
    if (IsValidUtf8(in)) return std::string(in);
    std::string out;
    Cp932Converter cp932;
    if (cp932.Convert(in, out)) return out;
    return Latin1ToUtf8(in);
}

}  // namespace orvane::text
