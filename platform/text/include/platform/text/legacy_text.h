// Text whose encoding a file does not say, as UTF-8. Japanese files and discs are mostly
// written in CP932 (Shift-JIS as Windows has it); older European ones in Latin-1.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace orvane::text {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// CP932 to UTF-8 through iconv; one converter serves many conversions (the lines of a sheet).
class Cp932Converter {
  public:
    Cp932Converter();
    ~Cp932Converter();
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    // False when the system has no CP932 converter.
    bool Ready() const;
    // `in` as UTF-8 in `out`. False when a byte sequence is not a CP932 character (or has no
    // Unicode one); `out` is then unspecified.
    bool Convert(std::string_view in, std::string& out);

  private:
    iconv_t cd_;
};

// Latin-1 (ISO 8859-1) bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view in);

// Text of an unknown 8-bit encoding as UTF-8: kept when it is UTF-8, else read as CP932 when it
// decodes as CP932, else as Latin-1 (which every byte string is).
std::string LegacyTextToUtf8(std::string_view in);

}  // namespace orvane::text
