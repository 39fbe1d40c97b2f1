// Both merges over any bytes at all as the catalogue being updated, with a
// disk of a few records. After every input the new catalogue must be whole,
// keep its order where the old one had it, hold every record of the disk
// once and keep every line of the other disks.
//
// Input: byte 0 picks the disk's label (bits 0-1), the case setting (bit 2)
// and the free-space figure (bits 3-4); byte 1 picks which of eight
// records the disk holds; the rest is the old catalogue.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"
#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"

namespace {

const char* const labels[4] = {"WORK", "GAMES", "ZZZ", "|BAR"};
const std::uint64_t free_figures[4] = {362496, 0, 12345678901ULL, UINT64_MAX};

struct Candidate {
    const char* name;
    const char* stamp;  // date, time and size: columns 13-37
    const char* directory;
};
// Names and places that the seed catalogues hold too, so that records meet
// lines of their own and of other disks.
const Candidate candidates[8] = {
    {"CHESS.EXE", "11/02/87 09:05:00   48210", "\\"},
    {"README.TXT", "01/15/88 08:30:00     977", "\\"},
    {"README.TXT", "03/08/88 14:02:16    1234", "\\DOCS"},
    {"REPORT.DOC", "02/29/88 17:45:58   20480", "\\DOCS\\1988"},
    {"A", "01/01/80 00:00:00       0", "\\"},
    {"NEW.DAT", "12/01/26 08:30:04 120563K", "\\"},
    {"README.TXT", "03/08/88 14:02:16    1234", "\\DOCS\\1988"},
    {"\xE9T\xC9.TXT", "06/01/90 12:00:00       7", "\\Z"},
};

std::string padded(std::string text, std::size_t width) {
    text.resize(width < text.size() ? text.size() : width, ' ');
    return text;
}

std::string record_text(const Candidate& c, const std::string& label) {
    return padded(c.name, name_width) + " " + c.stamp + " " + label + " " + c.directory;
}

std::string upper(std::string_view text) {
    std::string out(text);
    upper_case(out);
    return out;
}

std::string folded(std::string_view text) {
    std::string out(text);
    fold_case(out);
    return out;
}

// The lines of a catalogue as every reader sees them: Ctrl-Z ends the
// data, LF ends a line, CRs are dropped, and a last piece without LF is a
// line only when something but CRs stands in it.
std::vector<std::string> lines_of(std::string_view bytes) {
    std::size_t eof = bytes.find('\x1a');
    if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    std::vector<std::string> lines(1);
    for (char c : bytes) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back() += c;
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

[[noreturn]] void fault(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "catalogue fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void require(bool ok, const char* what, const std::string& detail = "") {
    if (!ok) fault(what, detail);
}

std::string_view field(std::string_view text, std::size_t from, std::size_t width = std::string_view::npos) {
    return text.size() > from ? text.substr(from, width) : std::string_view();
}

// The file list's order: name field, directory, label field.
int file_order(std::string_view a, std::string_view b) {
    std::string ua = upper(a), ub = upper(b);
    int order = compare_text(ua, ub, name_width);
    if (order == 0) order = compare_text(field(ua, directory_column), field(ub, directory_column));
    if (order == 0) order = compare_text(field(ua, label_column, label_width), field(ub, label_column, label_width));
    return order;
}

int disk_order(std::string_view a, std::string_view b) { return compare_text(upper(a), upper(b), disk_key_width); }

template <typename Order>
bool ascending(const std::vector<std::string>& lines, Order order) {
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (order(lines[i - 1], lines[i]) > 0) return false;
    return true;
}

// Whether `part` stands in `whole` in the same order (as a subsequence).
bool kept_in_order(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& line : part) {
        while (at < whole.size() && whole[at] != line) ++at;
        if (at == whole.size()) return false;
        ++at;
    }
    return true;
}

// The old catalogue cut the way the merges read it.
struct Sections {
    std::string heading;
    std::vector<std::string> disks;      // before the end marker
    std::vector<std::string> structure;  // the marker and the three lines after it
    std::vector<std::string> files;      // after those
};

Sections sections_of(const std::vector<std::string>& lines) {
    Sections s;
    std::size_t at = 0;
    s.heading = lines.empty() ? std::string(catalog_heading) : lines[at++];
    while (at < lines.size() && (lines[at].empty() || lines[at][0] != '|')) s.disks.push_back(lines[at++]);
    for (int i = 0; i < 4; ++i) s.structure.push_back(at < lines.size() ? lines[at++] : catalog_structure[i]);
    while (at < lines.size()) s.files.push_back(lines[at++]);
    return s;
}

void check(const std::string& old_bytes, const std::string& new_bytes, const std::string& label,
           const std::vector<std::string>& records) {
    // Every line ends with exactly one CR LF; no CR, LF or Ctrl-Z inside.
    require(new_bytes.size() >= 2 && new_bytes.compare(new_bytes.size() - 2, 2, "\r\n") == 0,
            "the catalogue does not end with CR LF");
    std::vector<std::string> out;
    for (std::size_t at = 0; at < new_bytes.size();) {
        std::size_t end = new_bytes.find("\r\n", at);
        std::string line = new_bytes.substr(at, end - at);
        require(line.find_first_of("\r\n\x1a") == std::string::npos, "a line holds a CR, LF or Ctrl-Z", line);
        out.push_back(line);
        at = end + 2;
    }

    const Sections old = sections_of(lines_of(old_bytes));
    const std::string key = upper(label + " ");

    // Heading, disk list, the four structure lines, file list.
    std::size_t at = 0;
    require(out.size() >= 5, "fewer than five lines");
    require(out[at++] == old.heading, "the heading changed", out[0]);
    std::vector<std::string> disks;
    while (at < out.size() && (out[at].empty() || out[at][0] != '|')) disks.push_back(out[at++]);
    require(out.size() - at >= 4, "the structure lines are missing");
    for (int i = 0; i < 4; ++i, ++at) require(out[at] == old.structure[i], "a structure line changed", out[at]);
    const std::vector<std::string> files(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());

    // The disk list: the other disks' lines as they were (upper-cased, cut
    // to the disk line's width), in their order; the disk's own line once
    // in its place unless it would read as the end marker.
    std::vector<std::string> other_disks;
    bool old_disks_sorted = ascending(old.disks, disk_order);
    for (const std::string& line : old.disks) {
        if (compare_text(upper(line), key, disk_key_width) == 0) continue;
        other_disks.push_back(folded(upper(line).substr(0, disk_line_width)));
    }
    std::size_t own = 0;
    std::vector<std::string> others_now;
    for (const std::string& line : disks) {
        require(line == folded(line), "a disk line is not in the catalogue's case", line);
        if (compare_text(upper(line), key, disk_key_width) == 0) {
            ++own;
        } else {
            others_now.push_back(line);
        }
    }
    require(kept_in_order(other_disks, others_now) && other_disks.size() == others_now.size(),
            "a line of another disk in the disk list was lost or changed");
    if (label[0] == '|') {
        require(own == 0, "a disk line that reads as the end marker was written");
    } else {
        std::string number = number_text(free_bytes, free_width);
        const std::string expected = folded(label + " " + padded("", free_width - number.size()) + number + " FREE");
        bool found = false;
        for (const std::string& line : disks) found = found || line == expected;
        require(found, "the disk's own line is not there", expected);
        // The disk's line replaces the first of its label or goes in before
        // a line that sorts after it; in a list out of order, more lines of
        // its label may follow, and they stay as they were.
        std::size_t before = 0;
        for (const std::string& line : old.disks) before += compare_text(upper(line), key, disk_key_width) == 0;
        if (before == 0 || old_disks_sorted)
            require(own == (before == 0 ? 1 : before), "the disk's line is not there once", std::to_string(own));
        else
            require(own == before || own == before + 1, "lines of the disk's label were lost", std::to_string(own));
    }
    if (old_disks_sorted) require(ascending(disks, disk_order), "the disk list lost its order");

    // The file list: every line of another disk kept, in order; every
    // record once; nothing else.
    std::vector<std::string> other_files;
    for (const std::string& line : old.files) {
        if (compare_text(field(upper(line), label_column, label_width), label) == 0) continue;
        other_files.push_back(folded(upper(line)));
    }
    std::vector<std::string> others_in_files;
    std::size_t records_seen = 0;
    for (const std::string& line : files) {
        require(line == folded(line), "a file line is not in the catalogue's case", line);
        if (compare_text(field(upper(line), label_column, label_width), label) == 0) {
            ++records_seen;
            bool known = false;
            for (const std::string& r : records) known = known || upper(line) == r;
            require(known, "a line of the disk that is none of its records", line);
        } else {
            others_in_files.push_back(line);
        }
    }
    require(others_in_files == other_files, "a line of another disk in the file list was lost or changed");
    require(records_seen == records.size(), "the disk's records are not each there once");
    for (const std::string& r : records) {
        std::size_t count = 0;
        for (const std::string& line : files) count += upper(line) == r;
        require(count == 1, "a record is not there exactly once", r);
    }
    if (ascending(old.files, file_order)) require(ascending(files, file_order), "the file list lost its order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static FakeDos* fake = new FakeDos;
    static FileRecord* table[16];

    const std::uint8_t setting = data[0];
    const std::uint8_t chosen = data[1];
    const std::string old_bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string label = padded(labels[setting & 3], label_width);
    std::memcpy(volume_label, label.data(), label_width);
    volume_label[label_width] = '\0';
    upper_case_output = (setting & 4) != 0;
    free_bytes = free_figures[(setting >> 3) & 3];

    std::vector<std::string> records;
    record_table = table;
    max_files = 16;
    file_count = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(chosen & (1 << i))) continue;
        std::string text = record_text(candidates[i], label);
        records.push_back(text);
        FileRecord* record = static_cast<FileRecord*>(heap_alloc(text.size() + 1));
        std::memcpy(record, text.c_str(), text.size() + 1);
        table[++file_count] = record;
    }
    sort_records();

    fake->files.clear();
    fake->output.clear();
    fake->files["C:\\Q.CAT"] = old_bytes;
    line_buffer.clear();
    catalog_ended = false;
    require(bool(dos->open_read("C:\\Q.CAT", catalog_in)), "the catalogue cannot be opened");
    dos->create_file("C:\\Q.SCR", catalog_out);
    require(catalog_out != nullptr, "the scratch file cannot be made");
    update_disk_list();
    update_file_list();
    catalog_in.reset();
    require(bool(catalog_out->close()), "the scratch file was not written");
    catalog_out.reset();

    require(file_count == 0, "records left in the table");
    for (FileRecord* r : table) require(r == nullptr, "a slot still holds a record");
    require(memory_figure() == fake->memory, "a record was not freed");

    check(old_bytes, fake->files["C:\\Q.SCR"], label, records);
    return 0;
}
