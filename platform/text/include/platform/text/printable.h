// Text from a file or an argument, made safe to print on a terminal: a name, a tag or a title
// may hold control characters that a terminal obeys (ESC ] 0 ; ... BEL sets its title, ESC [ 2 J
// clears the screen).
#pragma once

#include <string>
#include <string_view>

namespace orvane::text {

// `text` with every control character written out as an escape: the C0 controls (U+0000 to
// U+001F), DEL and the C1 controls (U+0080 to U+009F) as "\x1b"-style escapes of their code,
// and each byte that is not part of valid UTF-8 as "\xNN" of its value. Valid UTF-8 text
// (Japanese, accents) passes unchanged.
std::string Printable(std::string_view text);

}  // namespace orvane::text
