// The names file, beside the catalogue: its line format, the passage to
// one label's lines, the lines of a walk, their merge into the file, the
// aliases and identities it records read back, and the file read whole or
// looked up in place by the queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

// ---- The line format (lines.cpp) ----
// Beside the catalogue, base + ".nam": one LF line "LABEL\tPATH\tHOST" for
// every entry whose host name is not its DOS name in lower case (LABEL as
// volume_label holds it, PATH the entry's DOS path from the root, HOST its
// host name escaped), sorted by bytes; and, for a label whose disk had an
// identity when it was last merged, its identity line "LABEL\t\tUUID",
// which sorts before the label's other lines.
// HOST (and an identity's UUID) is escaped as append_escaped writes it, so
// that no line holds a tab, a line end or a NUL of a name.

// The start of every line of a label: the label and a tab.
std::string names_label_prefix(std::string_view label);
// The start of an entry's line, "LABEL\tPATH\t": its host name follows.
std::string names_entry_key(std::string_view label, std::string_view path);

// The three fields of a names-file line; host still escaped.
struct NamesLine {
    std::string_view label;
    std::string_view path;
    std::string_view host;
};
// False when the line has not its two tabs.
bool split_names_line(std::string_view line, NamesLine& out);
// Whether a line names its label's disk (path empty, host the UUID) rather
// than an entry; readers of real names pass over such lines.
inline bool is_identity_line(const NamesLine& line) { return line.path.empty(); }

// ---- One label's lines (lines.cpp) ----

// The lines of one label in a names file read from its start. The file is
// in byte order (it is written so), so they stand together: the lines
// before them are passed over in runs (copied to copy, when given), then
// next gives the label's lines one by one.
class LabelLines {
public:
    // (With nothing to copy, a file that can be read in place is not read
    // from its start: its label's lines are found by halving it.)
    LabelLines(TextReader* in, std::string_view label, TextWriter* copy = nullptr);
    // The label's next line, empty lines passed over; false past its last,
    // at the end of the file or on a read error (failed() tells).
    bool next(std::string_view& line);
    bool failed() const { return in_ != nullptr && in_->failed(); }
    // Once next gave false: the first line after the label's, if any; then
    // copy_rest copies the lines after that one to copy.
    bool after(std::string_view& line) const;
    void copy_rest();
    // Lines copied to copy so far, by the passage and by copy_rest.
    std::size_t copied() const { return copied_; }

private:
    std::unique_ptr<TextReader> from_;  // the file read from near the label's lines on
    TextReader* in_;
    TextWriter* copy_;
    std::string prefix_;
    std::size_t copied_ = 0;
    std::string_view line_;
    bool more_ = false;   // line_ holds a line of the file
    bool given_ = false;  // line_ was given by next: the next call reads on
    bool ended_ = false;  // past the label's lines
};

// ---- The lines of a walk (lines.cpp) and their merge (merge.cpp) ----

// One disk's lines without their label, "PATH\tHOST" (host escaped). A
// line whose names the host keeps (entry `listed` of listing) and whose
// host name needs no escape is its directory's group and that number,
// the group holding the listing; any other is copied, one after another
// in large blocks.
class NameLines {
public:
    // The entry `name` of the directory at DOS path `directory` ("\\DOCS").
    void add(std::string_view directory, std::string_view name, std::string_view host,
             const std::shared_ptr<const ListedNames>& listing = {}, std::uint32_t listed = 0);
    void sort();  // into byte order
    std::size_t size() const { return lines_.size(); }
    // Line i, valid until the next call.
    std::string_view operator[](std::size_t i) const { return line_at(lines_[i]); }
    void clear();  // and gives the memory back

private:
    // A line: its group and its entry's number there; or, in copied, the
    // number of its text (in its block, after its length, four bytes).
    struct Line {
        std::uint32_t group;
        std::uint32_t index;
    };
    static constexpr std::uint32_t copied = UINT32_MAX;
    struct Group {
        std::string directory;  // "\\DOCS\\", what comes before a DOS name
        std::shared_ptr<const ListedNames> listing;
    };
    static std::string_view text_of(const char* text);
    std::string_view line_at(Line line) const;
    std::vector<Group> groups_;
    std::vector<const char*> texts_;
    std::vector<std::string> blocks_;
    std::deque<Line> lines_;
    std::string line_;               // the line being made
    mutable std::string assembled_;  // a line of a group, whole
};

// Writes the names file's new text: the lines of old (in byte order) of
// other labels, and those of this label in or below a directory the walk
// could not read (in_unread_directory), merged in byte order with the
// disk's sorted lines of this walk; written counts them. The label's
// identity line is the disk's identity where it has one (else the old
// line stays). False when old could not be read to its end.
bool merge_names(TextReader* old, std::string_view label, std::string_view identity, const NameLines& walk,
                 TextWriter& out, std::size_t& written);

// ---- The names file around a disk (disk_names.cpp) ----

// Hands the host the aliases that the names file at names_path records for
// volume_label, so that the drive's entries keep their names while the
// disk is read (none when the file is missing or cannot be read whole);
// forget_recorded_aliases ends that.
void use_recorded_aliases(int drive, const std::string& names_path);
void forget_recorded_aliases(int drive);

// After the label is settled: while the names file at names_path records
// another identity for volume_label than the disk's own, says so and runs
// the label dialogue again (relabel_volume), until the label is one of
// no other disk, the user keeps it (the same disk; asked with the count
// of that label's files in the catalogue at catalog_path), or Esc empties
// it. A disk without an identity, or a names file that cannot be read, is
// let through.
void keep_label_to_its_disk(const std::string& names_path, const std::string& catalog_path);
// Under the catalogue's lock, before the merge: whether the names file at
// names_path now records for volume_label an identity that is neither the
// disk's own nor the one recorded when the label was settled (another run
// merged a look-alike disk meanwhile).
bool label_taken_meanwhile(const std::string& names_path);

// The names file's share of a catalogue update, under the catalogue's
// lock. Step 1: its new text (walk_names in place of the disk's old lines)
// written to its scratch file and checked. Step 3, right before the
// scratch file replaces the catalogue: the scratch file renamed over the
// names file, or the names file removed when no line is left. False, with
// the message said and the names scratch file removed, when the update is
// to be dropped.
// The names file's new text, written by a merge from the old text (null
// when there is none), counting the lines it writes; false when the old
// text could not be read to its end.
using NamesMerge = std::function<bool(TextReader* old, TextWriter& out, std::size_t& written)>;
bool write_names_scratch(const NamesMerge& merge);
bool install_names_file();

// ---- Read through and looked up in place (lookup.cpp) ----

// Some lines of a sorted names file with where they start, one every so
// many bytes, noted as the file is read through: a look-up then reads one
// stretch of the file in place of halving it. Held within a few MB: past
// them every other line noted is let go, and the stretch doubles.
class NamesIndex {
public:
    explicit NamesIndex(std::size_t most_bytes = std::size_t(3) << 20) : most_(most_bytes) {}
    // Each line of the file in its order, with its offset.
    void note(std::uint64_t offset, std::string_view line) {
        if (offset >= next_ || offsets_.empty()) add(offset, line);
    }
    // Where to start reading for the first line that does not sort before
    // key ("LABEL\tPATH\t"): a line start at most one stretch before it.
    std::uint64_t start_before(std::string_view key) const {
        std::uint64_t until;
        return start_before(key, until);
    }
    // The same, with until the start of the first line noted that does
    // not sort before key (~0 for none): the line sought starts there or
    // before.
    std::uint64_t start_before(std::string_view key, std::uint64_t& until) const;
    std::size_t bytes() const { return keys_.capacity() + ends_.capacity() * 4 + offsets_.capacity() * 8; }

private:
    void add(std::uint64_t offset, std::string_view line);
    void thin();
    std::size_t most_;
    std::uint64_t step_ = 4096, next_ = 0;
    std::vector<std::uint64_t> offsets_;
    std::vector<std::uint32_t> ends_;  // of each line's key in keys_
    std::string keys_;                 // each line up to its second tab
};

// The names file, sorted by bytes, to look lines up in: the file itself,
// read where a line is wanted, or its text held (a file that was not in
// order, sorted); with an index of it when one was made.
struct NamesSource {
    TextReader* reader = nullptr;
    const std::string* text = nullptr;
    std::uint64_t size = 0;
    const NamesIndex* index = nullptr;
    long read_at(std::uint64_t offset, char* buf, std::size_t length) const;
};

// The escaped host name of the line that begins with key ("LABEL\tPATH\t").
bool look_up_names(const NamesSource& source, std::string_view key, std::string& host);
// Every line that begins with key, in their order (a file written by the
// program has one at most); false on a read error.
bool look_up_names_lines(const NamesSource& source, std::string_view key, std::vector<std::string>& lines);
// The line that starts at offset; false past the end or on a read error.
bool names_line_at(const NamesSource& source, std::uint64_t offset, std::string& line);
// Where to start reading a names file (or any file of lines in byte order)
// to find the first line that does not sort before bound: a line start at
// most a few blocks before it, found by halving the file in place; 0 where
// the file cannot be read so.
std::uint64_t names_start_before(TextReader& reader, std::string_view bound);

// Reads the names file to its end, handing each line to take while they
// come in order; from a line out of order on, the rest is gathered, and
// at the end the whole text is given back in held, sorted (take then has
// to be run on it again). size counts the bytes read. False when the
// lines were not in order or the file could not be read to its end.
bool read_names_in_order(TextReader& names, const std::function<void(const NamesLine&)>& take, std::string& held,
                         std::uint64_t& size);
// Runs take over every line of a sorted text.
void take_held_names(const std::string& held, const std::function<void(const NamesLine&)>& take);
// The same, each line with where it starts (in the file; in held).
using TakePlacedName = std::function<void(const NamesLine&, std::uint64_t offset)>;
bool read_placed_names(TextReader& names, const TakePlacedName& take, std::string& held, std::uint64_t& size);
void take_held_placed_names(const std::string& held, const TakePlacedName& take);
