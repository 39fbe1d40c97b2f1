// (draft: folded into catalogue.hpp once the tree settles)
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "../platform/platform.hpp"

// Appends host to out with `\` written `\\`, tab `\t`, LF `\n`, CR `\r` and
// every other code below 32, and 127, as `\xNN`.
void append_escaped(std::string& out, std::string_view host);
std::string escaped(std::string_view host);
// The host name an escaped text stands for.
std::string unescaped(std::string_view text);

// The three fields of a names-file line; host still escaped.
struct NamesLine {
    std::string_view label;
    std::string_view path;
    std::string_view host;
};
// False when the line has not its two tabs.
bool split_names_line(std::string_view line, NamesLine& out);

// The walk's names-file lines of one disk, without their label: "PATH\tHOST"
// (host escaped), held one after another in one block.
class NameLines {
public:
    void add(std::string_view path, std::string_view host);
    void sort();  // into byte order
    std::size_t size() const { return starts_.size(); }
    std::string_view operator[](std::size_t i) const { return line_at(starts_[i]); }
    void clear();  // and gives the memory back

private:
    std::string_view line_at(std::size_t start) const;
    std::string text_;
    std::vector<std::size_t> starts_;
};

bool merge_names(TextReader* old, std::string_view label, const NameLines& walk, TextWriter& out,
                 bool (*kept)(std::string_view directory), std::size_t& written);

// ---- control (draft) ----
bool pattern_matches(std::string_view pattern, std::string_view text);

// The names file held for lookups by label and DOS path (ignoring case).
class RealNames {
public:
    // False when the file could not be read to its end.
    bool load(TextReader& names);
    // The host name recorded for the entry, unescaped.
    bool find(std::string_view label, std::string_view path, std::string& host) const;

private:
    struct Line {
        std::size_t start;
        std::size_t key_length;  // label, tab and path
    };
    std::string_view key(const Line& line) const;
    std::string text_;
    std::vector<Line> lines_;
    mutable std::string probe_;
};

bool find_in_catalog(TextReader& catalog, const RealNames& names, std::string_view pattern,
                     void (*show)(std::string_view match));
