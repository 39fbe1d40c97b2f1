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

}  // namespace

int compare_records(const FileRecord* a, const FileRecord* b) {
    std::string_view left(a, std::strlen(a));
    std::string_view right(b, std::strlen(b));
    int order = compare_text(right, left, name_width);
    if (order != 0) return order;
    return compare_text(from_column(right, directory_column), from_column(left, directory_column));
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

    read_catalog_line();
    for (;;) {
        if (catalog_ended && file_count == 0) return;

        const std::string_view line(line_buffer);
        int label_order = compare_text(label, from_column(line, label_column), label_width);
        int name_order = 1;  // no record left: every line comes first
        int directory_order = 0;
        FileRecord* record = nullptr;
        std::string_view text;
        if (file_count > 0) {
            record = record_table[file_count];
            text = std::string_view(record, std::strlen(record));
            name_order = compare_text(text, line, name_width);
            directory_order =
                compare_text(from_column(text, directory_column), from_column(line, directory_column));
        }
        if (catalog_ended) name_order = -1;  // no line left: every record comes first

        bool same_place = name_order == 0 && directory_order == 0;
        if (record != nullptr && (name_order < 0 || (name_order == 0 && directory_order < 0) ||
                                  (same_place && label_order < 0))) {
            // A file this catalogue does not know yet.
            print("Add: ");
            write_catalog_line(record, true);
            heap_free(record);
            record_table[file_count--] = nullptr;
        } else if (same_place && label_order == 0) {
            // The same file on the same disk: its new line replaces the old.
            bool changed = compare_text(from_column(text, stamp_column), from_column(line, stamp_column),
                                        stamp_width) != 0;
            if (changed) print("Rev: ");
            write_catalog_line(record, changed);
            heap_free(record);
            record_table[file_count--] = nullptr;
            read_catalog_line();
        } else if (label_order == 0 && (name_order > 0 || (name_order == 0 && directory_order > 0)) &&
                   !catalog_ended && !in_unread_directory(from_column(line, directory_column))) {
            // A file gone from this disk.
            fold_case(line_buffer);
            print("Del: %s\n", line_buffer.c_str());
            read_catalog_line();
        } else if (!catalog_ended) {
            // Another disk's line, or one of this disk that the walk could
            // not read: kept as it stands.
            write_catalog_line(line_buffer, false);
            read_catalog_line();
        }
    }
}
