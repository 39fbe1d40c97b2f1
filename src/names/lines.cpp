// The names file's lines as the walk gathers them and as they are read:
// shared by the walk and the update.
#include <algorithm>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"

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
