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

// The source's text from an offset on, its lines read by the text-file
// rules as every reader reads them.
class SourceLines final : public TextReader {
public:
    SourceLines(const NamesSource& source, std::uint64_t offset)
        : TextReader(4096, offset), source_(source), at_(offset) {}

protected:
    long fill(char* buf, std::size_t size) override {
        long n = source_.read_at(at_, buf, size);
        if (n > 0) at_ += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    const NamesSource& source_;
    std::uint64_t at_;
};

// The line that starts at offset and where the next one starts; false
// past the end or on a read error.
bool line_at(const NamesSource& source, std::uint64_t offset, std::string& line, std::uint64_t& next) {
    SourceLines from(source, offset);
    if (!from.read_line(line) || from.failed()) return false;
    next = from.position();
    return true;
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
        size = names.position();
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
    std::vector<std::size_t> ends;
    auto again = names.lines_from(0);
    while (again->read_line(line)) {
        all.append(line);
        ends.push_back(all.size());
    }
    if (again->failed()) return false;
    std::vector<std::string_view> lines;
    for (std::size_t i = 0, at = 0; i < ends.size(); at = ends[i++])
        lines.push_back(std::string_view(all).substr(at, ends[i] - at));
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
