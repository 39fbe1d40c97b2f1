// The catalogue's text order: texts compared byte by byte as unsigned
// codes, eight bytes at a time where it pays; the generic sort of items by
// such texts that the record and names-file sorts share is
// platform/text_sort.hpp's.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/text_sort.hpp"

// Compares at most n bytes of a and b (n = npos: to the ends) as unsigned
// codes; a text that ends first sorts first. Negative, zero or positive.
int compare_text(std::string_view a, std::string_view b, std::size_t n = std::string_view::npos);
// compare_text with the ASCII letters of b upper-cased on the way: an
// upper-case text against a line as it was read. Eight bytes at a time and
// inline, since the file list update makes two of these for every line of
// the catalogue.
[[gnu::always_inline]] inline int compare_upper(std::string_view a, std::string_view b,
                                                std::size_t n = std::string_view::npos) {
    std::size_t la = a.size() < n ? a.size() : n;
    std::size_t lb = b.size() < n ? b.size() : n;
    std::size_t common = la < lb ? la : lb;
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        std::uint64_t x = ordered_bytes(a.data() + i);
        std::uint64_t y = ascii_upper_bytes(ordered_bytes(b.data() + i));
        if (x != y) return x < y ? -1 : 1;
    }
    for (; i < common; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(ascii_upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}
