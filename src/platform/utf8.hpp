// UTF-8 text as every layer tells it: ASCII only, valid, and cut without
// splitting a character (utf8.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Whether text is ASCII only, eight bytes at a time.
inline bool is_ascii(std::string_view text) {
    std::size_t at = 0;
    for (std::uint64_t word; at + 8 <= text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
    return true;
}

// Whether text is valid UTF-8 (no overlong forms, surrogates or codes past
// U+10FFFF).
bool valid_utf8(std::string_view text);
// How many bytes of text a cut to at most limit bytes keeps: where text is
// valid UTF-8 and the cut would split a character, the cut moves back to
// that character's first byte.
std::size_t utf8_cut(std::string_view text, std::size_t limit);
