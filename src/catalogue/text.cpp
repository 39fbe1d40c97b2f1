// Comparison and number texts shared by the walk, the sort and both merges.
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"

// Texts are ordered here as unsigned bytes, and figures are turned into short texts and back.
// number_text scales by 1024 until the text fits, rounding down, so number_value may return less
// than the original.
int compare_text(std::string_view a, std::string_view b, std::size_t n) {
    std::size_t la = a.size() < n ? a.size() : n;
    std::size_t lb = b.size() < n ? b.size() : n;
    std::size_t common = la < lb ? la : lb;
    // An empty view may hold a null pointer, which memcmp must not get.
    if (common > 0) {
        int c = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
        if (c != 0) return c;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

std::string number_text(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    static const char units[] = "KMGTPE";
    // With width 8, 100000000 has nine digits and becomes "97656K".
    for (const char* unit = units; text.size() > width && *unit; ++unit) {
        value /= 1024;
        text = std::to_string(value) + *unit;
    }
    return text;
}

std::uint64_t number_value(std::string_view text) {
    static const char units[] = "KMGTPE";
    std::uint64_t value = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        } else if (const char* unit = c == '\0' ? nullptr : std::strchr(units, ascii_upper(c)); unit != nullptr) {
            // K shifts by 10 bits, M by 20: "97656K" gives 99999744.
            value <<= 10 * (unit - units + 1);
        }
    }
    return value;
}
