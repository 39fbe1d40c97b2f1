// The directory walk: every file of the disk becomes one catalogue line in
// record_table, built in upper case.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "contents/contents.hpp"
#include "disk/disk.hpp"

namespace {

// Directories, hidden and system files as well as ordinary files.
constexpr std::uint8_t search_mask = 0x16;

// The host name of an entry as the host has it.
void append_host_name(std::string& path, const DirEntry& entry) {
    if (!entry.host.empty()) {
        append_host_step(path, entry.host);
        return;
    }
    std::string lower = entry.name;
    ascii_lower_case(lower.data(), lower.data() + lower.size());
    append_host_step(path, lower);
}

// While contents are to be read: what the walk saw of the file, beside its
// record.
void add_walk_file(const DirEntry& entry, std::string_view directory, std::string_view host_directory,
                   std::string_view stamp) {
    static std::string lower;
    std::string_view host_name = entry.host;
    if (host_name.empty()) {
        lower = entry.name;
        ascii_lower_case(lower.data(), lower.data() + lower.size());
        host_name = lower;
    }
    walk_files.add(directory, entry.name, host_directory, host_name, stamp, entry.size, entry.modified_ns,
                   entry.regular);
}

// Gives the file its own record in the next slot, or ends the program
// when the table is full or the heap is used up.
void add_record(const DirEntry& entry, std::string_view directory, std::string_view host_directory) {
    if (file_count + 1u >= max_files) end_table_full();
    if (!record_table_room(file_count + 1)) end_out_of_memory();
    // Counted as a block with room for every stage of the build, as for the
    // current-directory text with its drive ("X:\" is the shortest); built
    // in a buffer of that size, and kept short in a block as long as that.
    const std::size_t room = record_build_size(directory);
    static std::string building;
    if (building.size() < room) building.resize(room);
    build_record(building.data(), entry, directory);
    const std::size_t built = std::strlen(building.data());
    // Its stamp as the line holds it, before packing takes its place.
    if (contents_mode != ContentsMode::none)
        add_walk_file(entry, directory, host_directory, line_stamp(std::string_view(building.data(), built)));
    const std::size_t length = pack_record(building.data(), built, entry);
    void* block = heap_alloc_packed(room, length);
    if (block == nullptr) end_out_of_memory();
    std::memcpy(block, building.data(), length);
    ++file_count;
    record_table[file_count] = static_cast<FileRecord*>(block);
    dos->walk_progress(file_count);
}

// A subdirectory whose contents the walk does not know: kept from the
// merge as they were.
void keep_unread(std::string path) {
    upper_case(path);
    unread_directories.push_back(std::move(path));
}

// A subdirectory the walk could not read: said, and kept from the merge.
void skip_directory(std::string path) {
    print("\nSkipped directory %s (cannot enter)\n", path.c_str());
    keep_unread(std::move(path));
}

// One directory being searched: the length of its path in the walk's
// directory text, its own search block, and whether leaving it changes
// back to "..".
struct Level {
    std::size_t path_length;
    std::size_t host_length;
    FindBlock block;
    bool change_back = false;
};

// The path from the root of the current directory, as the walk goes:
// "\DOCS\SUB", or "\" at the root. Each level's path is the start of it.
class WalkPath {
public:
    explicit WalkPath(const std::string& current_directory)
        : text_(current_directory.size() >= 2 ? current_directory.substr(2) : current_directory) {}
    std::string_view text() const { return text_; }
    std::size_t length() const { return text_.size(); }
    // Its host names from the drive's root, while contents are to be read.
    std::string_view host() const { return host_; }
    std::size_t host_length() const { return host_.size(); }
    void cut_back(std::size_t length, std::size_t host_length) {
        text_.resize(length);
        host_.resize(host_length);
    }
    // The path of the entry `name` of the current directory, made current.
    void enter(const DirEntry& entry) {
        append_dos_component(text_, entry.name);
        if (contents_mode != ContentsMode::none) append_host_name(host_, entry);
    }

private:
    std::string text_;
    std::string host_;
};

}  // namespace

void drop_records() {
    for (; file_count > 0; --file_count) {
        heap_free(record_table[file_count]);
        record_table[file_count] = nullptr;
    }
    walk_names.clear();
    walk_files.clear();
}

WalkResult walk_directory(unsigned depth) {
    // The whole disk's walk makes sure that the disk it read stayed in the
    // drive: the drive's directory must be the same at the end.
    const bool whole_disk = depth == 0;
    const int drive = dos->current_drive();
    DriveIdentity at_start;
    if (whole_disk) {
        unread_directories.clear();
        walk_names.clear();
        walk_files.clear();
        if (!dos->drive_identity(drive, at_start)) return WalkResult::not_read;
    }

    // Depth first with a stack of our own, so that no tree is too deep.
    std::vector<Level> levels;
    WalkPath path(dos->current_directory());
    DirEntry entry;

    levels.push_back({path.length(), path.host_length(), {}, depth > 0});
    bool found = find_first("*.*", search_mask, levels.back().block, entry);
    if (!found && levels.back().block.failed) {
        if (whole_disk) return WalkResult::not_read;
        skip_directory(std::string(path.text()));
    }

    while (!levels.empty()) {
        Level& level = levels.back();
        if (!found) {
            bool change_back = level.change_back;
            levels.pop_back();
            // Where the walk cannot go back, the rest of the disk cannot be
            // read from where it is.
            if (change_back && !dos->change_directory("..")) return WalkResult::not_read;
            if (!levels.empty()) {
                path.cut_back(levels.back().path_length, levels.back().host_length);
                found = find_next(levels.back().block, entry);
            }
            continue;
        }
        if (!entry.host.empty() && entry.name[0] != '.')
            walk_names.add(path.text(), entry.name, entry.host, entry.listing, entry.listed);
        if ((entry.attribute & attr_directory) && entry.name[0] != '.') {
            path.enter(entry);
            if (Status entered = dos->enter_directory(entry.name); !entered) {
                // Another filesystem mounted here is no part of this disk:
                // what it covers is hidden, not gone.
                if (entered.other_disk()) {
                    keep_unread(std::string(path.text()));
                } else {
                    skip_directory(std::string(path.text()));
                }
                path.cut_back(level.path_length, level.host_length);
                found = find_next(level.block, entry);
                continue;
            }
            levels.push_back({path.length(), path.host_length(), {}, true});
            found = find_first("*.*", search_mask, levels.back().block, entry);
            if (!found && levels.back().block.failed) skip_directory(std::string(path.text()));
            continue;
        }
        if (entry.name[0] != '.') add_record(entry, path.text(), path.host());
        found = find_next(level.block, entry);
    }

    if (whole_disk) {
        DriveIdentity at_end;
        if (!dos->drive_identity(drive, at_end) || !(at_end == at_start)) return WalkResult::not_read;
    }
    return WalkResult::read;
}
