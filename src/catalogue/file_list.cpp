// Second half of a catalogue update: the current disk's records, sorted,
// merged into the file list.
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "disk/disk.hpp"

namespace {

// The part of text from column `from` on; empty when the text is shorter.
std::string_view from_column(std::string_view text, std::size_t from) {
    return text.size() > from ? text.substr(from) : std::string_view();
}

// A line's directory, upper case, as unread_directories holds them.
std::string upper_directory(std::string_view line) {
    std::string directory(from_column(line, directory_column));
    upper_case(directory);
    return directory;
}

}  // namespace

// Records are NUL-terminated and, as the walk builds them, never shorter
// than their directory column, so their names compare without measuring
// them first.
int compare_records(const FileRecord* a, const FileRecord* b) {
    int order = std::strncmp(b, a, name_width);  // unsigned bytes, a shorter text first
    if (order != 0) return order;
    const char* left = strnlen(a, directory_column + 1) > directory_column ? a + directory_column : "";
    const char* right = strnlen(b, directory_column + 1) > directory_column ? b + directory_column : "";
    return std::strcmp(right, left);
}

void sort_records() {
    if (record_table == nullptr || file_count < 2) return;
    std::sort(record_table + 1, record_table + 1 + file_count,
              [](const FileRecord* a, const FileRecord* b) { return compare_records(a, b) < 0; });
}

bool in_unread_directory(std::string_view directory) {
    for (const std::string& unread : unread_directories) {
        if (directory.size() < unread.size() || directory.compare(0, unread.size(), unread) != 0) continue;
        if (directory.size() == unread.size() || directory[unread.size()] == '\\') return true;
    }
    return false;
}

void update_file_list() {
    const std::string_view label(volume_label, strnlen(volume_label, label_width));

    // The current line as it was read: only the fields compared are
    // upper-cased, and only as they are compared; the whole line is
    // folded only where it is written or shown.
    std::string_view line;
    next_catalog_line(line);
    // The record in slot file_count, measured once.
    FileRecord* record = nullptr;
    std::string_view text;
    auto next_record = [&] {
        record = file_count > 0 ? record_table[file_count] : nullptr;
        text = record != nullptr ? std::string_view(record, std::strlen(record)) : std::string_view();
    };
    next_record();
    for (;;) {
        if (catalog_ended && file_count == 0) return;

        int label_order = compare_upper(label, from_column(line, label_column), label_width);
        int name_order = 1;  // no record left: every line comes first
        int directory_order = 0;
        if (file_count > 0) {
            name_order = compare_upper(text, line, name_width);
            if (name_order == 0)
                directory_order =
                    compare_upper(from_column(text, directory_column), from_column(line, directory_column));
        }
        if (catalog_ended) name_order = -1;  // no line left: every record comes first

        bool same_place = name_order == 0 && directory_order == 0;
        if (file_count > 0 && (name_order < 0 || (name_order == 0 && directory_order < 0) ||
                               (same_place && label_order < 0))) {
            // A file this catalogue does not know yet.
            print("Add: ");
            write_catalog_line(record, true);
            heap_free(record);
            record_table[file_count--] = nullptr;
            next_record();
        } else if (same_place && label_order == 0) {
            // The same file on the same disk: its new line replaces the old.
            bool changed = compare_upper(from_column(text, stamp_column), from_column(line, stamp_column),
                                         stamp_width) != 0;
            if (changed) print("Rev: ");
            write_catalog_line(record, changed);
            heap_free(record);
            record_table[file_count--] = nullptr;
            next_record();
            next_catalog_line(line);
        } else if (label_order == 0 && (name_order > 0 || (name_order == 0 && directory_order > 0)) &&
                   !catalog_ended && !in_unread_directory(upper_directory(line))) {
            // A file gone from this disk.
            std::string shown(line);
            fold_case(shown);
            print("Del: %s\n", shown.c_str());
            next_catalog_line(line);
        } else if (!catalog_ended) {
            // Another disk's line, or one of this disk that the walk could
            // not read: kept as it stands, in the catalogue's case.
            copy_catalog_line(line);
            next_catalog_line(line);
        }
    }
}
