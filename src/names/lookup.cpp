// The names file read through in its order, and looked up in place by a
// halving search over its sorted lines.
#include <algorithm>
#include <cstring>

#include "catalogue/text_order.hpp"
#include "names/names.hpp"

// ---- the names file looked up in place ----

long NamesSource::read_at(std::uint64_t offset, char* buf, std::size_t length) const {
    if (text == nullptr) return reader->read_at(offset, buf, length);
    if (offset >= text->size()) return 0;
    std::size_t n = std::min<std::size_t>(length, text->size() - offset);
    std::memcpy(buf, text->data() + offset, n);
    return static_cast<long>(n);
}

namespace {

// The line that starts at offset (without its LF) and where the next one
// starts; false past the end or on a read error.
bool line_at(const NamesSource& source, std::uint64_t offset, std::string& line, std::uint64_t& next) {
    line.clear();
    char block[4096];
    for (;;) {
        long got = source.read_at(offset + line.size(), block, sizeof block);
        if (got <= 0) {
            next = offset + line.size();
            return !line.empty() && got == 0;
        }
        const char* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<std::size_t>(got)));
        if (end != nullptr) {
            line.append(block, static_cast<std::size_t>(end - block));
            next = offset + line.size() + 1;
            return true;
        }
        line.append(block, static_cast<std::size_t>(got));
    }
}

// The line order of the names file, over the key's bytes.
int compare_key(std::string_view line, std::string_view key) { return compare_text(line, key, key.size()); }

}  // namespace

bool look_up_names(const NamesSource& source, std::string_view key, std::string& host) {
    if (source.size == 0) return false;
    std::string line;
    std::uint64_t low = 0, high = source.size, next;
    // Halves the file while it is large: low is a line start with every
    // line before it ordered before the key, and every line from high on
    // ordered at or after it.
    while (high - low > 8192) {
        const std::uint64_t middle = low + (high - low) / 2;
        std::uint64_t start;
        if (!line_at(source, middle - 1, line, start)) return false;  // the rest of a line
        if (start >= high) break;
        if (!line_at(source, start, line, next)) return false;
        if (compare_key(line, key) < 0) {
            low = start;
        } else {
            high = start;
        }
    }
    for (std::uint64_t at = low; at <= high && line_at(source, at, line, next); at = next) {
        int order = compare_key(line, key);
        if (order == 0) {
            host.assign(line, key.size());
            return true;
        }
        if (order > 0) break;
    }
    return false;
}

// ---- reading it through ----

bool read_names_in_order(TextReader& names, const std::function<void(const NamesLine&)>& take, std::string& held,
                         std::uint64_t& size) {
    std::string_view line;
    std::string previous;
    bool in_order = true;
    size = 0;
    while (names.read_line(line)) {
        size += line.size() + 1;
        // A file put in another order by hand is read again whole, below.
        if (in_order && line < std::string_view(previous)) in_order = false;  // the text order: bytes
        if (!in_order) continue;
        previous.assign(line);
        NamesLine parts;
        if (split_names_line(line, parts)) take(parts);
    }
    if (names.failed()) return false;
    if (in_order) return true;
    // Lines already taken are taken again with the rest: all of them,
    // from the start of the file, in order.
    std::string all;
    std::uint64_t offset = 0;
    char block[65536];
    for (long got; (got = names.read_at(offset, block, sizeof block)) > 0; offset += static_cast<std::uint64_t>(got))
        all.append(block, static_cast<std::size_t>(got));
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string_view one(all.data() + at, end - at);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        lines.push_back(one);
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end(),
              [](std::string_view a, std::string_view b) { return compare_text(a, b) < 0; });
    held.clear();
    for (std::string_view one : lines) {
        held.append(one);
        held += '\n';
    }
    return false;
}

void take_held_names(const std::string& held, const std::function<void(const NamesLine&)>& take) {
    for (std::size_t at = 0; at < held.size();) {
        std::size_t end = held.find('\n', at);
        NamesLine parts;
        if (split_names_line(std::string_view(held).substr(at, end - at), parts)) take(parts);
        at = end + 1;
    }
}
