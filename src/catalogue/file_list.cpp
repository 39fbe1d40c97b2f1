// Second half of a catalogue update: the current disk's records, sorted,
// merged into the file list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"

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

// Records are NUL-terminated: the names compare without the records being
// measured first, and only a tie looks for the directory.
int compare_records(const FileRecord* a, const FileRecord* b) {
    int order = std::strncmp(b, a, name_width);  // unsigned bytes, a shorter text first
    if (order != 0) return order;
    return std::strcmp(record_directory(b), record_directory(a));
}

void sort_records() {
    if (record_table == nullptr || file_count < 2) return;
    FileRecord** first = record_table + 1;
    FileRecord** last = first + file_count;
    // Ordered as the text of the name field followed by the directory, as
    // compare_records orders them, in place; the table is read from its
    // end, so the records then go from the last slot down.
    std::uint64_t visits = 0;
    try {
        sort_by_text(
            first, last,
            [](const FileRecord* record, std::size_t offset) {
                // Nearly always the whole answer: a name field has 12 bytes.
                if (offset == 0 && strnlen(record, 9) > 8) return TextChunk{ordered_bytes(record), true};
                const std::size_t name = strnlen(record, name_width);
                const char* directory = name == name_width ? record_directory(record) : "";
                // Nine bytes from offset of the name field, then the directory.
                char bytes[9] = {};
                std::size_t got = 0;
                if (offset < name) {
                    got = std::min<std::size_t>(name - offset, sizeof bytes);
                    std::memcpy(bytes, record + offset, got);
                }
                if (got < sizeof bytes) {
                    const char* from = directory + (offset + got - name);
                    std::size_t more = strnlen(from, sizeof bytes - got);
                    std::memcpy(bytes + got, from, more);
                    got += more;
                }
                return TextChunk{ordered_bytes(bytes), got > 8};
            },
            [](const FileRecord* a, const FileRecord* b) { return compare_records(b, a) < 0; }, &visits);
    } catch (const std::bad_alloc&) {
        // No room for the sort's keys (the records are as they were): the
        // slower way.
        std::sort(first, last, [](const FileRecord* a, const FileRecord* b) { return compare_records(a, b) < 0; });
        return;
    }
    std::reverse(first, last);
#ifdef QUARV_SORT_WORK
    // The benchmark's build tells the sort's work, to see it grow as n log n.
    std::fprintf(stderr, "record sort: %zu records, %llu visits\n", static_cast<std::size_t>(file_count),
                 static_cast<unsigned long long>(visits));
#endif
}

bool in_unread_directory(std::string_view directory) {
    for (const std::string& unread : unread_directories) {
        if (directory.size() < unread.size() || directory.compare(0, unread.size(), unread) != 0) continue;
        if (directory.size() == unread.size() || directory[unread.size()] == '\\') return true;
    }
    return false;
}

namespace {

// What the merge does with the current record (the text of slot
// file_count, when there is one) and the current line.
enum class Step { add, replace, drop, keep };

Step next_step(std::string_view label, std::string_view text, std::string_view line) {
    int label_order = compare_upper(label, from_column(line, label_column), label_width);
    int name_order = 1;  // no record left: every line comes first
    int directory_order = 0;
    if (file_count > 0) {
        name_order = compare_upper(text, line, name_width);
        if (name_order == 0)
            directory_order = compare_upper(from_column(text, directory_column), from_column(line, directory_column));
    }
    if (catalog_ended) name_order = -1;  // no line left: every record comes first

    bool same_place = name_order == 0 && directory_order == 0;
    if (file_count > 0 &&
        (name_order < 0 || (name_order == 0 && directory_order < 0) || (same_place && label_order < 0)))
        return Step::add;
    if (same_place && label_order == 0) return Step::replace;
    if (label_order == 0 && (name_order > 0 || (name_order == 0 && directory_order > 0)) && !catalog_ended &&
        !in_unread_directory(upper_directory(line)))
        return Step::drop;
    return Step::keep;
}

}  // namespace

void update_file_list() {
    const std::string_view label(volume_label, strnlen(volume_label, label_width));

    // The current line as it was read: only the fields compared are
    // upper-cased, and only as they are compared; the whole line is
    // folded only where it is written or shown.
    std::string_view line;
    read_catalog_line(line);
    // The record in slot file_count, measured once.
    FileRecord* record = nullptr;
    char* record_text = nullptr;  // its whole line
    std::string whole;            // where a short record is made whole
    std::string_view text;
    auto next_record = [&] {
        record = file_count > 0 ? record_table[file_count] : nullptr;
        std::size_t length = 0;
        record_text = record != nullptr ? record_line(record, whole, length) : nullptr;
        text = std::string_view(record_text, length);
    };
    next_record();
    const std::function<bool(std::string_view)> kept_as_it_stands = [&](std::string_view next) {
        return next_step(label, text, next) == Step::keep;
    };
    for (;;) {
        if (catalog_ended && file_count == 0) return;
        switch (next_step(label, text, line)) {
        case Step::add:
            // A file this catalogue does not know yet.
            print("Add: ");
            write_catalog_line(record_text, text.size(), true);
            heap_free(record);
            record_table[file_count--] = nullptr;
            next_record();
            break;
        case Step::replace: {
            // The same file on the same disk: its new line replaces the old.
            bool changed =
                compare_upper(from_column(text, stamp_column), from_column(line, stamp_column), stamp_width) != 0;
            if (changed) print("Rev: ");
            write_catalog_line(record_text, text.size(), changed);
            heap_free(record);
            record_table[file_count--] = nullptr;
            next_record();
            read_catalog_line(line);
            break;
        }
        case Step::drop: {
            // A file gone from this disk.
            std::string shown(line);
            fold_case(shown);
            print("Del: %s\n", shown.c_str());
            read_catalog_line(line);
            break;
        }
        case Step::keep:
            // Another disk's line, or one of this disk that the walk could
            // not read: kept as it stands, in the catalogue's case. Most
            // lines after it are kept too, and go across in runs.
            copy_catalog_line(line);
            copy_catalog_lines(line, kept_as_it_stands);
            break;
        }
    }
}
