// What the walk saw of each file, kept while its contents are read (its
// stamp taken from its line), and the blocks that hold the text of it and
// of a label's checksum lines.
#include <algorithm>
#include <cstring>

#include "contents/contents.hpp"

namespace {

constexpr std::size_t block_bytes = std::size_t(1) << 20;

}  // namespace

std::string_view line_stamp(std::string_view line) {
    if (line.size() < stamp_column + sum_stamp_width) return {};
    return line.substr(stamp_column, sum_stamp_width);
}

char* TextBlocks::take(std::size_t size) {
    if (size > room_) {
        const std::size_t block = std::max(block_bytes, size);
        blocks_.emplace_back(new char[block]);  // filled as it is taken
        next_ = blocks_.back().get();
        room_ = block;
    }
    char* at = next_;
    next_ += size;
    room_ -= size;
    return at;
}

const char* TextBlocks::keep(std::string_view text) {
    char* at = take(text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at;
}

void WalkFiles::add(std::string_view dos_path, std::string_view host_path, std::string_view stamp, std::uint64_t size,
                    std::int64_t modified_ns, bool regular) {
    char* text = text_.take(dos_path.size() + host_path.size() + sum_stamp_width);
    std::memcpy(text, dos_path.data(), dos_path.size());
    std::memcpy(text + dos_path.size(), host_path.data(), host_path.size());
    char* stamp_at = text + dos_path.size() + host_path.size();
    std::memset(stamp_at, ' ', sum_stamp_width);
    std::memcpy(stamp_at, stamp.data(), std::min(stamp.size(), sum_stamp_width));
    files_.push_back(File{text, dos_path.size(), host_path.size(), size, modified_ns, regular});
}
