// A file line built from a directory entry (the walk's record) and taken
// apart again (the queries), in the columns catalogue.hpp names.
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"

namespace {

// A record as it is built: its text and its length, so that each piece is
// put at its end without measuring the text again.
struct RecordText {
    char* text;
    std::size_t length;

    void append(std::string_view piece) {
        std::memcpy(text + length, piece.data(), piece.size());
        length += piece.size();
    }
    void append_blanks(std::size_t count) {
        std::memset(text + length, ' ', count);
        length += count;
    }
    // Deletes the character at `column` until the text is `target` long;
    // this is how fields are right-aligned and put in their columns.
    void cut_at(std::size_t column, std::size_t target) {
        if (length <= target) return;
        std::size_t excess = length - target;
        std::memmove(text + column, text + column + excess, length - column - excess);
        length = target;
    }
    // Value (below 100) in two digits, a leading 0 if need be, then
    // separator.
    void two_digits(unsigned value, char separator) {
        text[length] = static_cast<char>('0' + value / 10);
        text[length + 1] = static_cast<char>('0' + value % 10);
        text[length + 2] = separator;
        length += 3;
    }
    // The decimal text of value, written at the end of digits.
    static std::string_view decimal(std::uint64_t value, char (&digits)[24]) {
        char* end = digits + sizeof digits;
        char* p = end;
        do {
            *--p = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return std::string_view(p, static_cast<std::size_t>(end - p));
    }
};

}  // namespace

void build_record(char* record, const DirEntry& entry, std::string_view directory) {
    RecordText r{record, 0};

    // Name, left-aligned in columns 0-11, then a blank.
    r.append(std::string_view(entry.name).substr(0, stamp_column));
    r.append_blanks(name_width);
    r.length = std::min(r.length, stamp_column);

    // Date and time, every field below 100; the year in two digits, so
    // 2000 on keeps the columns.
    r.two_digits((entry.date >> 5) & 15, '/');
    r.two_digits(entry.date & 31, '/');
    r.two_digits(((entry.date >> 9) + 80) % 100, ' ');
    r.two_digits(entry.time >> 11, ':');
    r.two_digits((entry.time >> 5) & 63, ':');
    r.two_digits((entry.time & 31) * 2, ' ');

    // Size, right-aligned to end at column 37; wider sizes are scaled.
    if (entry.size < 100000000 && r.length == size_column + 1) {
        // Its digits over the blank after the time and the blanks before
        // them, as the cut below would leave them.
        char digits[24];
        std::string_view shown = RecordText::decimal(entry.size, digits);
        std::memset(record + size_column, ' ', size_width);
        std::memcpy(record + size_column + size_width - shown.size(), shown.data(), shown.size());
        r.length = size_column + size_width;
    } else {
        r.append_blanks(size_width + 1);
        if (entry.size < 100000000) {  // fits the field as it stands
            char digits[24];
            r.append(RecordText::decimal(entry.size, digits));
        } else {
            r.append(number_text(entry.size, size_width));
        }
        r.cut_at(size_column, size_column + size_width);
    }

    // Label in columns 39-49.
    r.append_blanks(label_width);
    r.append(std::string_view(volume_label, strnlen(volume_label, label_width)));
    r.cut_at(label_column, label_column + label_width);

    // Directory from column 51.
    r.append(" ");
    r.append(directory);
    record[r.length] = '\0';
    ascii_upper_case(record, record + r.length);
}

namespace {

// Where a short record's size begins: after the name field, its mark, the
// date and the time.
constexpr std::size_t packed_size = name_width + 1 + 4;

}  // namespace

std::size_t pack_record(char* record, std::size_t length, const DirEntry& entry) {
    if (length <= directory_column || record[name_width] != ' ') return length + 1;
    record[name_width] = packed_mark;
    std::memcpy(record + name_width + 1, &entry.date, 2);
    std::memcpy(record + name_width + 3, &entry.time, 2);
    // The size seven bits a byte, the lowest first, each byte but the last
    // with its top bit set: most sizes take a few bytes.
    std::size_t at = packed_size;
    std::uint64_t size = entry.size;
    do {
        const auto low = static_cast<unsigned char>(size & 0x7F);
        size >>= 7;
        record[at++] = static_cast<char>(size != 0 ? low | 0x80 : low);
    } while (size != 0);
    const std::size_t directory = length - directory_column;
    std::memmove(record + at, record + directory_column, directory + 1);
    return at + directory + 1;
}

namespace {

// A short record's size, and where its directory begins.
const char* packed_numbers_end(const FileRecord* record, std::uint64_t& size) {
    size = 0;
    const char* at = record + packed_size;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        size |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return at;
    }
}

}  // namespace

const char* record_directory(const FileRecord* record) {
    if (is_packed(record)) {
        std::uint64_t size;
        return packed_numbers_end(record, size);
    }
    return strnlen(record, directory_column + 1) > directory_column ? record + directory_column : "";
}

char* record_line(FileRecord* record, std::string& buffer, std::size_t& length) {
    if (!is_packed(record)) {
        length = std::strlen(record);
        return record;
    }
    // Built again from what it keeps, the name field put back over blanks:
    // the same bytes as when the walk built it.
    static DirEntry entry;
    entry.name.assign(name_width, ' ');
    std::memcpy(&entry.date, record + name_width + 1, 2);
    std::memcpy(&entry.time, record + name_width + 3, 2);
    const std::string_view directory(packed_numbers_end(record, entry.size));
    buffer.resize(record_build_size(directory));
    build_record(buffer.data(), entry, directory);
    std::memcpy(buffer.data(), record, name_width);
    length = std::strlen(buffer.data());
    return buffer.data();
}

bool split_file_line(std::string_view line, FileLine& out) {
    if (line.size() <= directory_column) return false;
    std::string_view name = line.substr(0, name_width);
    out.name = name.substr(0, name.find(' '));
    // "LABEL\tDIRECTORY\NAME" upper-cased in one go; label and directory
    // are parts of it.
    std::string& key = out.key;
    key.assign(line.substr(label_column, label_width));
    key += '\t';
    key.append(line.substr(directory_column));
    const std::size_t directory_length = key.size() - label_width - 1;
    append_dos_component(key, out.name);
    ascii_upper_case(key.data(), key.data() + key.size());
    out.label = std::string_view(key).substr(0, label_width);
    out.directory = std::string_view(key).substr(label_width + 1, directory_length);
    return true;
}
