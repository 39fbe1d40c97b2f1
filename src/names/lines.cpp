// The names file's lines as the walk gathers them and as they are read:
// shared by the walk, the update and the queries.
#include <algorithm>
#include <cstring>
#include <deque>

#include "catalogue/text_order.hpp"
#include "names/names.hpp"

std::string names_label_prefix(std::string_view label) {
    std::string prefix(label);
    prefix += '\t';
    return prefix;
}

std::string names_entry_key(std::string_view label, std::string_view path) {
    std::string key = names_label_prefix(label);
    key.append(path);
    key += '\t';
    return key;
}

bool split_names_line(std::string_view line, NamesLine& out) {
    std::size_t first = line.find('\t');
    if (first == std::string_view::npos) return false;
    std::size_t second = line.find('\t', first + 1);
    if (second == std::string_view::npos) return false;
    out.label = line.substr(0, first);
    out.path = line.substr(first + 1, second - first - 1);
    out.host = line.substr(second + 1);
    return true;
}

// ---- one label's lines ----

std::uint64_t names_start_before(TextReader& reader, std::string_view bound) {
    constexpr std::uint64_t near = 65536;
    // Past the file's end: the first power of two there.
    std::uint64_t high = near;
    for (char byte;; high *= 2) {
        const long got = reader.read_at(high - 1, &byte, 1);
        if (got < 0) return 0;
        if (got == 0) break;
    }
    // low is a line start with every line before it ordered before bound,
    // and every line from high on ordered at or after it (or past the end).
    std::uint64_t low = 0;
    std::string line;
    while (high - low > near) {
        const std::uint64_t middle = low + (high - low) / 2;
        // The rest of the line at middle - 1, then the one after it.
        std::unique_ptr<TextReader> from = reader.lines_from(middle - 1, 4096);
        std::uint64_t start = 0;
        bool found = from->read_line(line);
        if (found) {
            start = from->position();
            found = start < high && from->read_line(line) && !from->failed();
        }
        if (!found) {
            high = middle;  // (the end, or what reading on from low finds)
        } else if (line < bound) {
            low = start;
        } else {
            high = start;
        }
    }
    return low;
}

LabelLines::LabelLines(TextReader* in, std::string_view label, TextWriter* copy)
    : in_(in), copy_(copy), prefix_(names_label_prefix(label)) {
    if (in_ != nullptr && copy_ == nullptr) {
        if (const std::uint64_t start = names_start_before(*in_, prefix_); start > 0) {
            from_ = in_->lines_from(start);
            in_ = from_.get();
        }
    }
    more_ = in_ != nullptr && in_->pass_lines_before(prefix_, false, copy_, copied_, line_);
}

bool LabelLines::next(std::string_view& line) {
    if (ended_) return false;
    if (given_) {
        do {
            more_ = in_->read_line(line_);
        } while (more_ && line_.empty());
        given_ = false;
    }
    if (!more_ || line_.compare(0, prefix_.size(), prefix_) != 0) {
        ended_ = true;
        return false;
    }
    line = line_;
    given_ = true;
    return true;
}

bool LabelLines::after(std::string_view& line) const {
    if (!ended_ || !more_) return false;
    line = line_;
    return true;
}

void LabelLines::copy_rest() {
    if (!ended_ || !more_) return;
    std::string_view line;
    in_->pass_lines_before({}, true, copy_, copied_, line);
    more_ = false;
}

// ---- the walk's lines ----

namespace {

// Lines are kept in blocks of this size (or of one longer line), so that
// no growth copies them or keeps room twice their size.
constexpr std::size_t block_size = 1 << 20;

}  // namespace

namespace {

// Nine bytes from offset on of a line in parts, then a NUL-terminated last
// one (read only where the others end before nine bytes), and how many
// there were (at most nine).
std::size_t line_bytes(const std::string_view (&parts)[4], const char* last, std::size_t offset, char (&bytes)[9]) {
    std::size_t got = 0;
    std::size_t at = offset;
    for (std::string_view part : parts) {
        if (at >= part.size()) {
            at -= part.size();
            continue;
        }
        const std::size_t n = std::min(part.size() - at, sizeof bytes - got);
        std::memcpy(bytes + got, part.data() + at, n);
        got += n;
        at = 0;
        if (got == sizeof bytes) return got;
    }
    const char* from = last + at;
    const std::size_t n = strnlen(from, sizeof bytes - got);
    std::memcpy(bytes + got, from, n);
    return got + n;
}

// Whether text is directory with the separator a DOS name follows, as
// append_dos_component puts it.
bool names_after(std::string_view text, std::string_view directory) {
    if (!directory.empty() && directory.back() == '\\') return text == directory;
    return text.size() == directory.size() + 1 && text.back() == '\\' && text.substr(0, directory.size()) == directory;
}

}  // namespace

void NameLines::add(std::string_view directory, std::string_view name, std::string_view host,
                    const std::shared_ptr<const ListedNames>& listing, std::uint32_t listed) {
    line_.clear();
    append_escaped(line_, host);
    // (An escape makes a name longer: one as long needs none.)
    if (listing && line_.size() == host.size() && !host.empty() && listing->dos_name(listed) == name) {
        if (groups_.empty() || groups_.back().listing != listing || !names_after(groups_.back().directory, directory)) {
            // The directory's text with the separator a name follows.
            std::string text(directory);
            append_dos_component(text, "");
            groups_.push_back({std::move(text), listing});
        }
        lines_.push_back({static_cast<std::uint32_t>(groups_.size() - 1), listed});
        return;
    }
    line_.assign(directory);
    append_dos_component(line_, name);
    line_ += '\t';
    append_escaped(line_, host);
    // (A block never grows past the room it was made with, so its lines
    // stay where they are.)
    const std::uint32_t length = static_cast<std::uint32_t>(line_.size());
    const std::size_t taken = sizeof length + line_.size();
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < taken) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(block_size, taken));
    }
    std::string& block = blocks_.back();
    block.append(reinterpret_cast<const char*>(&length), sizeof length);
    texts_.push_back(block.data() + block.size());
    block.append(line_);
    lines_.push_back({copied, static_cast<std::uint32_t>(texts_.size() - 1)});
}

void NameLines::sort() {
    // (The lines hold no NUL: their host names are escaped.)
    sort_by_text(
        lines_.begin(), lines_.end(),
        [this](Line line, std::size_t offset) {
            if (line.group == copied) return chunk_at(text_of(texts_[line.index]), offset);
            const Group& group = groups_[line.group];
            const ListedNames& listing = *group.listing;
            const std::string_view parts[4] = {group.directory, listing.dos_name(line.index), "\t",
                                               listing.host_start(line.index)};
            const std::size_t head = parts[0].size() + parts[1].size() + 1 + parts[3].size();
            char bytes[9] = {};
            const std::size_t got =
                line_bytes(parts, offset + sizeof bytes > head ? listing.host_rest(line.index) : "", offset, bytes);
            return TextChunk{ordered_bytes(bytes), got > 8};
        },
        [this](Line a, Line b) {
            std::string first(line_at(a));
            return first < line_at(b);
        });
}

std::string_view NameLines::text_of(const char* text) {
    std::uint32_t length;
    std::memcpy(&length, text - sizeof length, sizeof length);
    return std::string_view(text, length);
}

std::string_view NameLines::line_at(Line line) const {
    if (line.group == copied) return text_of(texts_[line.index]);
    const Group& group = groups_[line.group];
    assembled_.assign(group.directory);
    assembled_.append(group.listing->dos_name(line.index));
    assembled_ += '\t';
    assembled_.append(group.listing->host_start(line.index));
    assembled_.append(group.listing->host_rest(line.index));
    return assembled_;
}

void NameLines::clear() {
    std::vector<std::string>().swap(blocks_);
    std::deque<Line>().swap(lines_);
    std::vector<Group>().swap(groups_);
    std::vector<const char*>().swap(texts_);
    std::string().swap(line_);
    std::string().swap(assembled_);
}
