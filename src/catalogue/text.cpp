// Comparison and number texts shared by the walk, the sort and both merges.
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"

int compare_text(std::string_view a, std::string_view b, std::size_t n) {
    std::size_t la = a.size() < n ? a.size() : n;
    std::size_t lb = b.size() < n ? b.size() : n;
    std::size_t common = la < lb ? la : lb;
    // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
    if (common > 0) {
        int c = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
        if (c != 0) return c;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

std::string number_text(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    static const char units[] = "KMGTPE";
    // With width 6, 123456789 becomes 120563K, still seven characters, then 117M. Each division
    // drops its remainder, so the result rounds down.
    for (const char* unit = units; text.size() > width && *unit; ++unit) {
        value /= 1024;
        text = std::to_string(value) + *unit;
    }
    return text;
}
