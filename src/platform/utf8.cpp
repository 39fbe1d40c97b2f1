// UTF-8 text: valid, and cut without splitting a character.
#include "platform/utf8.hpp"

#include "platform/platform.hpp"

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        bool c1;
        std::size_t length = host_char_at(text, i, c1);
        // (A byte from 80h up that is a character of one byte begins none.)
        if (length == 1 && static_cast<unsigned char>(text[i]) >= 0x80) return false;
        i += length;
    }
    return true;
}

std::size_t utf8_cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // (A cut before a byte that continues no character stays put.)
    if ((static_cast<unsigned char>(text[limit]) & 0xC0) != 0x80 || !valid_utf8(text)) return limit;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}
