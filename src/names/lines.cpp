// The names file's lines as the walk gathers them and as they are read:
// shared by the walk, the update and the queries.
#include <algorithm>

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

LabelLines::LabelLines(TextReader* in, std::string_view label, TextWriter* copy)
    : in_(in), copy_(copy), prefix_(names_label_prefix(label)) {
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

void NameLines::add(std::string_view directory, std::string_view name, std::string_view host) {
    line_.assign(directory);
    append_dos_component(line_, name);
    line_ += '\t';
    append_escaped(line_, host);
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < line_.size()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(block_size, line_.size()));
    }
    std::string& block = blocks_.back();
    lines_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                      static_cast<std::uint32_t>(line_.size())});
    block.append(line_);
}

void NameLines::sort() {
    // (The lines hold no NUL: their host names are escaped.)
    sort_by_text(
        lines_.data(), lines_.data() + lines_.size(),
        [this](Line line, std::size_t offset) { return chunk_at(line_at(line), offset); },
        [this](Line a, Line b) { return line_at(a) < line_at(b); });
}

std::string_view NameLines::line_at(Line line) const {
    return std::string_view(blocks_[line.block].data() + line.offset, line.length);
}

void NameLines::clear() {
    std::vector<std::string>().swap(blocks_);
    std::vector<Line>().swap(lines_);
    std::string().swap(line_);
}
