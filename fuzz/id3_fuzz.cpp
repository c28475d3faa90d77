// Fuzz target for the tag reader: the input is an ID3v2 tag as a file would begin with it, and
// its last 128 bytes are also read as an ID3v1 tag. Whatever is read must be UTF-8.
#include <cstddef>
#include <cstdint>

#include "mpeg/id3.h"
#include "platform/text/legacy_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mp3Tags tags;
    ParseId3v2Tags(data, size, &tags);
    if (size >= 128) ParseId3v1Tags(data + size - 128, 128, &tags);
    for (const std::string* text : {&tags.title, &tags.artist, &tags.album})
        if (!orvane::text::IsValidUtf8(*text)) __builtin_trap();
    return 0;
}
