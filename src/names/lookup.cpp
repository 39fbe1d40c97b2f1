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
    SourceLines(const NamesSource& source, std::uint64_t offset, std::size_t block = 4096)
        : TextReader(block, offset), source_(source), at_(offset) {}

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

// ---- the index ----

void NamesIndex::add(std::uint64_t offset, std::string_view line) {
    std::size_t key = line.find('\t');
    if (key != std::string_view::npos) key = line.find('\t', key + 1);
    keys_.append(line.substr(0, key == std::string_view::npos ? line.size() : key + 1));
    ends_.push_back(static_cast<std::uint32_t>(keys_.size()));
    offsets_.push_back(offset);
    next_ = offset + step_;
    if (keys_.size() + offsets_.size() * 12 > most_ / 2) thin();
}

void NamesIndex::thin() {
    std::string kept;
    std::size_t count = 0, from = 0;
    for (std::size_t i = 0; i < offsets_.size(); from = ends_[i++]) {
        if (i % 2 != 0) continue;
        kept.append(keys_, from, ends_[i] - from);
        ends_[count] = static_cast<std::uint32_t>(kept.size());
        offsets_[count++] = offsets_[i];
    }
    keys_.assign(kept);
    ends_.resize(count);
    offsets_.resize(count);
    step_ *= 2;
    next_ = offsets_.back() + step_;
}

std::uint64_t NamesIndex::start_before(std::string_view key, std::uint64_t& until) const {
    // The last line noted that sorts before the key.
    std::size_t low = 0, high = offsets_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::size_t from = middle == 0 ? 0 : ends_[middle - 1];
        if (compare_text(std::string_view(keys_).substr(from, ends_[middle] - from), key, key.size()) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    until = low == offsets_.size() ? ~std::uint64_t(0) : offsets_[low];
    return low == 0 ? 0 : offsets_[low - 1];
}

// ---- looked up ----

namespace {

// The stretch of the file from low (a line start that sorts before key,
// or the file's) to until (one that does not, or the end) read at once
// and halved, where it holds nothing the line rules read otherwise than
// as LF lines (a CR, a Ctrl-Z): each line that begins with key handed to
// each. True when that told all; false when the lines are to be read by
// the rules from low on (low moved on as far as they were told); done
// when each said no more.
template <class Each>
bool in_one_read(const NamesSource& source, std::string_view key, std::uint64_t& low, std::uint64_t until, Each& each,
                 bool& done) {
    const std::uint64_t length = std::min<std::uint64_t>(until - low + 1024, source.size - low);
    if (length > (std::uint64_t(1) << 20)) return false;
    thread_local std::string block;
    block.resize(static_cast<std::size_t>(length));
    if (source.read_at(low, block.data(), block.size()) != static_cast<long>(block.size())) return false;
    if (std::memchr(block.data(), '\r', block.size()) != nullptr ||
        std::memchr(block.data(), 26, block.size()) != nullptr)
        return false;
    const std::string_view text = block;
    // Lines from lo on sort before the key up to the one sought; hi is where
    // one starts that does not, or the stretch's end.
    std::size_t lo = 0, hi = static_cast<std::size_t>(until - low);
    while (hi - lo > 512) {
        const std::size_t middle = lo + (hi - lo) / 2;
        const std::size_t start = text.find('\n', middle - 1) + 1;  // the rest of a line
        if (start == 0 || start >= hi) break;
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;
        if (compare_key(text.substr(start, end - start), key) < 0) {
            lo = start;
        } else {
            hi = start;
        }
    }
    for (std::size_t at = lo;;) {
        if (low + at == source.size) return true;
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            low += at;  // the rest by the rules
            return false;
        }
        const std::string_view one = text.substr(at, end - at);
        const int order = compare_key(one, key);
        if (order > 0) return true;
        if (order == 0 && !each(one)) {
            done = true;
            return true;
        }
        at = end + 1;
    }
}

// Hands each line that begins with key to each, in order, until it says
// no more; false on a read error.
template <class Each>
bool each_line_of(const NamesSource& source, std::string_view key, Each each) {
    if (source.size == 0) return true;
    std::string line;
    std::uint64_t low = 0, high = source.size, next;
    if (source.index != nullptr) {
        std::uint64_t until;
        low = source.index->start_before(key, until);
        bool done = false;
        if (in_one_read(source, key, low, std::min(until, source.size), each, done)) return true;
        if (done) return true;
    } else {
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
    }
    SourceLines from(source, low);
    std::string_view view;
    while (from.read_line(view)) {
        const int order = compare_key(view, key);
        if (order > 0) break;
        if (order == 0 && !each(view)) break;
    }
    return !from.failed();
}

}  // namespace

bool look_up_names(const NamesSource& source, std::string_view key, std::string& host) {
    bool found = false;
    each_line_of(source, key, [&](std::string_view line) {
        host.assign(line.substr(key.size()));
        found = true;
        return false;
    });
    return found;
}

bool look_up_names_lines(const NamesSource& source, std::string_view key, std::vector<std::string>& lines) {
    lines.clear();
    return each_line_of(source, key, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
}

bool names_line_at(const NamesSource& source, std::uint64_t offset, std::string& line) {
    SourceLines from(source, offset, 512);  // a line is mostly short
    return from.read_line(line) && !from.failed();
}

// ---- reading it through ----

namespace {

// Reads the file through, each line handed to take with its offset.
template <class Take>
bool read_through(TextReader& names, const Take& take, std::string& held, std::uint64_t& size) {
    std::string_view line;
    std::string previous;
    bool in_order = true;
    size = 0;
    std::uint64_t at = names.position();
    while (names.read_line(line)) {
        const std::uint64_t start = at;
        at = size = names.position();
        // A file put in another order by hand is read again whole, below.
        if (in_order && line < std::string_view(previous)) in_order = false;  // the text order: bytes
        if (!in_order) continue;
        previous.assign(line);
        NamesLine parts;
        if (split_names_line(line, parts)) take(parts, start);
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

template <class Take>
void take_held(const std::string& held, const Take& take) {
    for (std::size_t at = 0; at < held.size();) {
        std::size_t end = held.find('\n', at);
        NamesLine parts;
        if (split_names_line(std::string_view(held).substr(at, end - at), parts)) take(parts, at);
        at = end + 1;
    }
}

}  // namespace

bool read_names_in_order(TextReader& names, const std::function<void(const NamesLine&)>& take, std::string& held,
                         std::uint64_t& size) {
    return read_through(
        names, [&take](const NamesLine& line, std::uint64_t) { take(line); }, held, size);
}

bool read_placed_names(TextReader& names, const TakePlacedName& take, std::string& held, std::uint64_t& size) {
    return read_through(names, take, held, size);
}

void take_held_placed_names(const std::string& held, const TakePlacedName& take) { take_held(held, take); }

void take_held_names(const std::string& held, const std::function<void(const NamesLine&)>& take) {
    take_held(held, [&take](const NamesLine& line, std::uint64_t) { take(line); });
}
