// Shared set-up for the catalogue update tests: a fake DOS, a record table,
// builders for catalogue lines and files, and a checker of the catalogue's
// sort order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"
#include "fake/fake_dos.hpp"
#include "program/program.hpp"

namespace catalogue_test {

inline const std::string heading = "VolumeLabel      Space";
inline const std::string marker = "|- End disk listing -|";
inline const std::string header = "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...";
inline const std::string bar = "|----------| |------| |------||------| |---------| |--------------->";

inline std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string pad(std::string s, std::size_t width) {
    s.resize(width < s.size() ? s.size() : width, ' ');
    return s;
}

inline std::string right(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A file line in catalogue layout, in the case given.
inline std::string file_line(const std::string& name, const std::string& date, const std::string& time,
                             const std::string& size, const std::string& label, const std::string& dir) {
    return pad(name, 12) + " " + date + " " + time + right(size, 8) + " " + pad(label, 11) + " " + dir;
}

inline std::string disk_line(const std::string& label, const std::string& free) {
    return pad(label, 11) + " " + right(free, 10) + " free";
}

// Lines joined with CR LF after each.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// A whole catalogue: heading, disk list, structure lines, file list.
inline std::string catalogue(const std::vector<std::string>& disks, const std::vector<std::string>& files) {
    std::vector<std::string> lines{heading};
    lines.insert(lines.end(), disks.begin(), disks.end());
    lines.insert(lines.end(), {marker, "", header, bar});
    lines.insert(lines.end(), files.begin(), files.end());
    return crlf(lines);
}

// A record in a counted heap block, as the walk makes them.
inline FileRecord* make_record(const std::string& text) {
    char* block = static_cast<char*>(heap_alloc(text.size() + 1));
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

inline std::vector<std::string> split_crlf(const std::string& bytes, bool& well_formed) {
    std::vector<std::string> lines;
    well_formed = true;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            well_formed = false;
            lines.push_back(bytes.substr(at));
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    for (const auto& l : lines)
        if (l.find_first_of("\r\n") != std::string::npos) well_formed = false;
    return lines;
}

inline std::string field(const std::string& s, std::size_t from, std::size_t n = std::string::npos) {
    return s.size() > from ? s.substr(from, n) : std::string();
}

// The catalogue's structure and both sort orders: disk list ascending by
// its first 12 columns, one line per label; file list ascending by name,
// directory, label. Blank lines are passed over.
inline ::testing::AssertionResult well_ordered(const std::string& bytes) {
    bool well_formed = false;
    std::vector<std::string> lines = split_crlf(bytes, well_formed);
    if (!well_formed) return ::testing::AssertionFailure() << "not CR LF lines throughout";
    if (lines.empty() || lines[0] != heading) return ::testing::AssertionFailure() << "no heading";
    std::size_t i = 1;
    std::string previous;
    bool any = false;
    for (; i < lines.size() && (lines[i].empty() || lines[i][0] != '|'); ++i) {
        if (lines[i].empty()) continue;
        std::string key = upper(lines[i].substr(0, 12));
        if (any && compare_text(previous, key) >= 0)
            return ::testing::AssertionFailure() << "disk list out of order at: " << lines[i];
        previous = key;
        any = true;
    }
    if (i >= lines.size() || lines[i] != marker) return ::testing::AssertionFailure() << "no end marker";
    if (i + 3 >= lines.size() || lines[i + 1] != "" || lines[i + 2] != header || lines[i + 3] != bar)
        return ::testing::AssertionFailure() << "structure lines wrong";
    any = false;
    std::string prev_name, prev_dir, prev_label;
    for (i += 4; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::string u = upper(lines[i]);
        std::string name = field(u, 0, 12), dir = field(u, 51), label = field(u, 39, 11);
        if (any) {
            int order = compare_text(prev_name, name);
            if (order == 0) order = compare_text(prev_dir, dir);
            if (order == 0) order = compare_text(prev_label, label);
            if (order >= 0) return ::testing::AssertionFailure() << "file list out of order at: " << lines[i];
        }
        prev_name = name;
        prev_dir = dir;
        prev_label = label;
        any = true;
    }
    return ::testing::AssertionSuccess();
}

// The fake drive, the run-long variables reset, a record table, and one
// whole update of C:\Q.CAT into C:\Q.SCR.
class CatalogueTest : public ::testing::Test {
protected:
    FakeDos fake;
    std::vector<FileRecord*> table;
    std::string disk_output;  // console output of the disk list update
    std::string file_output;  // console output of the file list update

    CatalogueTest() {
        reset_run_state();
        set_label("WORK");
        free_bytes = 362496;
        table.assign(65535, nullptr);
        record_table = table.data();
        max_files = 65535;
    }

    ~CatalogueTest() override {
        for (FileRecord* r : table) heap_free(r);
        reset_run_state();
    }

    void set_label(const std::string& label) {
        std::string l = pad(label, 11);
        std::memcpy(volume_label, l.data(), 11);
        volume_label[11] = '\0';
    }

    void add_record(const std::string& text) { table[++file_count] = make_record(text); }

    // Runs sort, disk list update and file list update over `input`;
    // returns the scratch file's bytes.
    std::string run(const std::string& input) {
        fake.files["C:\\Q.CAT"] = input;
        EXPECT_TRUE(dos->open_read("C:\\Q.CAT", catalog_in));
        fake.files.erase("C:\\Q.SCR");
        dos->create_file("C:\\Q.SCR", catalog_out);
        sort_records();
        fake.output.clear();
        update_disk_list();
        disk_output = fake.output;
        fake.output.clear();
        update_file_list();
        file_output = fake.output;
        catalog_in.reset();
        EXPECT_TRUE(catalog_out->close());
        catalog_out.reset();
        return fake.files["C:\\Q.SCR"];
    }

    // Every record written and freed.
    void expect_all_freed() {
        EXPECT_EQ(file_count, 0u);
        EXPECT_EQ(memory_figure(), fake.memory);
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i] != nullptr) {
                ADD_FAILURE() << "slot " << i << " still holds a record";
                break;
            }
    }
};

}  // namespace catalogue_test
