// What the walk saw of each file, kept while its contents are read (its
// stamp taken from its line), and the blocks that hold the text of it and
// of a label's checksum lines.
#include <algorithm>
#include <cstring>

#include "contents/contents.hpp"

namespace {

// Small texts share a block of 1 MiB, so that a walk of many files makes few allocations.
constexpr std::size_t block_bytes = std::size_t(1) << 20;

}  // namespace

// A line too short for the whole stamp gives an empty view; otherwise the view points into the
// caller's line and lives no longer than it.
std::string_view line_stamp(std::string_view line) {
    if (line.size() < stamp_column + sum_stamp_width) return {};
    return line.substr(stamp_column, sum_stamp_width);
}

char* TextBlocks::take(std::size_t size) {
    if (size > room_) {
        // A text over 1 MiB gets a block of just its size. What was left of the block before is
        // given up, but that block stays where it is, so pointers handed out earlier hold.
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
    // An empty view may have a null pointer, which memcpy must not get even for no bytes.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at;
}

void WalkFiles::add(std::string_view directory, std::string_view dos_name, std::string_view host_directory,
                    std::string_view host_name, std::string_view stamp, std::uint64_t size, std::int64_t modified_ns,
                    bool regular) {
    // Only the last directory is compared: files of one directory must come in a row to share its
    // entry.
    if (directories_.empty() || directories_.back().dos != directory || directories_.back().host != host_directory) {
        // Split as a checksum line's path is: no '\\' at its end, but the
        // root's own.
        std::string key = ascii_upper_text(directory);
        if (key.empty()) key.push_back('\\');
        if (key.size() > 1 && key.back() == '\\') key.pop_back();
        Directory d;
        d.dos = std::string_view(text_.keep(directory), directory.size());
        d.host = std::string_view(text_.keep(host_directory), host_directory.size());
        d.key = std::string_view(text_.keep(key), key.size());
        d.hash = std::hash<std::string_view>{}(d.key);
        directories_.push_back(d);
    }
    // One piece holds DOS name, host name and stamp, with no terminators: with names of 5 and 7
    // bytes the stamp starts at byte 12.
    char* text = text_.take(dos_name.size() + host_name.size() + sum_stamp_width);
    std::memcpy(text, dos_name.data(), dos_name.size());
    ascii_upper_case(text, text + dos_name.size());
    std::memcpy(text + dos_name.size(), host_name.data(), host_name.size());
    char* stamp_at = text + dos_name.size() + host_name.size();
    // Blanks first, so that a short stamp is padded and a longer one cut to the fixed width.
    std::memset(stamp_at, ' ', sum_stamp_width);
    std::memcpy(stamp_at, stamp.data(), std::min(stamp.size(), sum_stamp_width));
    File f{};
    f.text = text;
    f.directory = static_cast<std::uint32_t>(directories_.size() - 1);
    f.dos_length = static_cast<std::uint32_t>(dos_name.size());
    f.host_length = static_cast<std::uint32_t>(host_name.size());
    f.regular = regular;
    f.size = size;
    f.modified_ns = modified_ns;
    files_.push_back(f);
}

void WalkFiles::dos_path(std::size_t i, std::string& path) const {
    const File& f = files_[i];
    path.assign(directories_[f.directory].key);
    if (path.size() != 1) path += '\\';  // but after the root's own
    path.append(f.text, f.dos_length);
}

void WalkFiles::host_path(std::size_t i, std::string& path) const {
    const File& f = files_[i];
    path.assign(directories_[f.directory].host);
    append_host_step(path, std::string_view(f.text + f.dos_length, f.host_length));
}

bool WalkFiles::split(std::string_view path, std::string_view& directory, std::string_view& name) {
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) return false;
    // "\\A.TXT" gives "\\" and "A.TXT", "\\D\\A.TXT" gives "\\D" and "A.TXT": the form of the
    // directory keys.
    directory = path.substr(0, cut == 0 ? 1 : cut);
    name = path.substr(cut + 1);
    return true;
}

std::size_t WalkFiles::path_hash(std::size_t directory_hash, std::string_view name) {
    const std::size_t h = std::hash<std::string_view>{}(name);
    return directory_hash ^ (h + 0x9e3779b97f4a7c15u + (directory_hash << 6) + (directory_hash >> 2));
}

void WalkFiles::index() {
    // A power of two, for the mask, and at least twice the files, so that probing meets an empty
    // slot: 9 files get 32.
    std::size_t capacity = 16;
    while (capacity < 2 * files_.size()) capacity *= 2;
    table_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        File& f = files_[i];
        f.hash = path_hash(directories_[f.directory].hash, std::string_view(f.text, f.dos_length));
        std::size_t slot = f.hash & mask;
        while (table_[slot] != 0) slot = (slot + 1) & mask;
        // Stored one up, as 0 marks an empty slot. Of files with the same path, the one added
        // first is met first.
        table_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}
