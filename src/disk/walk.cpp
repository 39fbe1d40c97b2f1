// The directory walk: every file of the disk becomes one catalogue line in
// record_table, built in upper case.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disk/disk.hpp"

namespace {

// Directories, hidden and system files as well as ordinary files.
constexpr std::uint8_t search_mask = 0x16;

// A record's block holds the directory text and this much more: the widest
// stage of the build is the size field followed by the label's blanks and
// the label, before the label is cut into its columns.
constexpr std::size_t record_room = size_column + size_width + 2 * label_width;
static_assert(record_room == 60);

// The record being built: the one in slot file_count.
char* current_record() { return record_table[file_count]; }

void append(const char* text) { std::strcat(current_record(), text); }

void append_blanks(std::size_t count) {
    char* end = current_record() + std::strlen(current_record());
    std::memset(end, ' ', count);
    end[count] = '\0';
}

// Deletes the character at `column` until the record is `length` long;
// this is how fields are right-aligned and put in their columns.
void cut_at(std::size_t column, std::size_t length) {
    char* record = current_record();
    std::size_t size = std::strlen(record);
    if (size <= length) return;
    std::size_t excess = size - length;
    std::memmove(record + column, record + column + excess, size - column - excess + 1);
}

void number_field(unsigned value, const char* separator) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    append_field(digits, separator);
}

void build_record(const DirEntry& entry, const std::string& directory) {
    char* record = current_record();
    record[0] = '\0';

    // Name, left-aligned in columns 0-11, then a blank.
    append(entry.name.substr(0, stamp_column).c_str());
    append_blanks(name_width);
    if (std::strlen(record) > stamp_column) record[stamp_column] = '\0';

    // Date and time; the year in two digits, so 2000 on keeps the columns.
    unsigned year = ((entry.date >> 9) + 80) % 100;
    unsigned month = (entry.date >> 5) & 15;
    unsigned day = entry.date & 31;
    unsigned hour = entry.time >> 11;
    unsigned minute = (entry.time >> 5) & 63;
    unsigned second = (entry.time & 31) * 2;
    number_field(month, "/");
    number_field(day, "/");
    number_field(year, " ");
    number_field(hour, ":");
    number_field(minute, ":");
    number_field(second, " ");

    // Size, right-aligned to end at column 37; wider sizes are scaled.
    append_blanks(size_width + 1);
    append(number_text(entry.size, size_width).c_str());
    cut_at(size_column, size_column + size_width);

    // Label in columns 39-49.
    append_blanks(label_width);
    append(volume_label);
    cut_at(label_column, label_column + label_width);

    // Directory from column 51, without the drive.
    append(" ");
    append(directory.c_str() + (directory.size() >= 2 ? 2 : directory.size()));

    ascii_upper_case(record, record + std::strlen(record));
}

// Gives the file its own record in the next slot, or ends the program
// when the table is full or the heap is used up.
void add_record(const DirEntry& entry, const std::string& directory) {
    if (file_count + 1u >= max_files || !record_table_room(file_count + 1)) end_out_of_memory();
    // Room for every stage of the build ("X:\" is the shortest directory).
    void* block = heap_alloc(std::max<std::size_t>(directory.size(), 3) + record_room);
    if (block == nullptr) end_out_of_memory();
    ++file_count;
    record_table[file_count] = static_cast<FileRecord*>(block);
    build_record(entry, directory);
    dos->walk_progress(file_count);
}

// A current-directory text without its drive: "\DOCS" for "A:\DOCS".
std::string without_drive(const std::string& directory) {
    return directory.size() >= 2 ? directory.substr(2) : directory;
}

// The path from the root of a directory's entry `name`: "\DOCS\SUB".
std::string path_below(const std::string& directory, const std::string& name) {
    std::string path = without_drive(directory);
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + name;
}

// A subdirectory the walk could not read: said, and kept from the merge.
void skip_directory(std::string path) {
    print("\nSkipped directory %s (cannot enter)\n", path.c_str());
    upper_case(path);
    unread_directories.push_back(std::move(path));
}

// One directory being searched: its current-directory text, its own
// search block, and whether leaving it changes back to "..".
struct Level {
    std::string directory;
    FindBlock block;
    bool change_back = false;
};

}  // namespace

void append_field(const char* digits, const char* separator) {
    if (std::strlen(digits) < 2) append("0");
    append(digits);
    append(separator);
}

void drop_records() {
    for (; file_count > 0; --file_count) {
        heap_free(record_table[file_count]);
        record_table[file_count] = nullptr;
    }
}

WalkResult walk_directory(unsigned depth) {
    // The whole disk's walk makes sure that the disk it read stayed in the
    // drive: the drive's directory must be the same at the end.
    const bool whole_disk = depth == 0;
    const int drive = dos->current_drive();
    DriveIdentity at_start;
    if (whole_disk) {
        unread_directories.clear();
        if (!dos->drive_identity(drive, at_start)) return WalkResult::not_read;
    }

    // Depth first with a stack of our own, so that no tree is too deep.
    std::vector<Level> levels;
    DirEntry entry;

    levels.push_back({dos->current_directory(), {}, depth > 0});
    bool found = find_first("*.*", search_mask, levels.back().block, entry);
    if (!found && levels.back().block.failed) {
        if (whole_disk) return WalkResult::not_read;
        skip_directory(without_drive(levels.back().directory));
    }

    while (!levels.empty()) {
        Level& level = levels.back();
        if (!found) {
            bool change_back = level.change_back;
            levels.pop_back();
            // Where the walk cannot go back, the rest of the disk cannot be
            // read from where it is.
            if (change_back && !dos->change_directory("..")) return WalkResult::not_read;
            if (!levels.empty()) found = find_next(levels.back().block, entry);
            continue;
        }
        if ((entry.attribute & attr_directory) && entry.name[0] != '.') {
            std::string path = path_below(level.directory, entry.name);
            if (!dos->change_directory(entry.name)) {
                skip_directory(std::move(path));
                found = find_next(level.block, entry);
                continue;
            }
            levels.push_back({dos->current_directory(), {}, true});
            found = find_first("*.*", search_mask, levels.back().block, entry);
            if (!found && levels.back().block.failed) skip_directory(std::move(path));
            continue;
        }
        if (entry.name[0] != '.') add_record(entry, level.directory);
        found = find_next(level.block, entry);
    }

    if (whole_disk) {
        DriveIdentity at_end;
        if (!dos->drive_identity(drive, at_end) || !(at_end == at_start)) return WalkResult::not_read;
    }
    return WalkResult::read;
}
