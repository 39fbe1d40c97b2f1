// What every file holds: the checksum file beside the catalogue, the
// reading of a disk's files after its walk, what that reading finds, and
// the checksum file's share of an update.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "platform/platform.hpp"

// ---- The checksum file ----
// Beside the catalogue, base + ".sum": one LF line for every file whose
// contents were read,
//
//     LABEL \t PATH \t STAMP \t SIZE \t SHA256
//
// LABEL as volume_label holds it (11 characters), PATH the file's DOS path
// from the root in upper case ("\DOCS\README.TXT"), STAMP its date and time
// as its file line holds them ("mm/dd/yy hh:mm:ss"), SIZE its exact size in
// decimal digits, SHA256 64 lower-case hex digits; sorted by bytes. A line
// belongs to the file line of its label, path (ASCII case ignored), stamp
// and size (exact, or as the line's size field writes it); one whose file
// has changed or gone belongs to none, and every reader passes over it.

using Digest = std::array<std::uint8_t, 32>;
constexpr std::size_t digest_hex_width = 64;
constexpr std::size_t sum_stamp_width = 17;  // "mm/dd/yy hh:mm:ss"

struct SumLine {
    std::string_view label;
    std::string_view path;
    std::string_view stamp;
    std::uint64_t size = 0;
    std::string_view digest;  // the 64 hex digits
};
// False when the line is not of that form.
bool split_sum_line(std::string_view line, SumLine& out);
std::string digest_hex(const Digest& digest);
// The line (without its LF).
std::string sum_line(std::string_view label, std::string_view path, std::string_view stamp, std::uint64_t size,
                     std::string_view digest_hex);

// A file line's stamp ("mm/dd/yy hh:mm:ss"); empty when it is too short.
std::string_view line_stamp(std::string_view line);
// Whether a file line's size field (columns 30-37) is size as it is
// written there.
bool size_field_is(std::string_view line, std::uint64_t size);

// Opens the checksum file for reading: LF text of the host's own, in which
// a Ctrl-Z is a byte like any other.
Status open_sum_file(const std::string& path, std::unique_ptr<TextReader>& in);
// Whether a line of the checksum file is one of label's (its label field
// equal to label, ASCII case ignored, and a tab after it).
bool is_label_sum_line(std::string_view line, std::string_view label);

// Text kept in large blocks, each piece where it was put until clear: many
// short pieces without a block of the heap each, and none copied again as
// more are kept.
class TextBlocks {
public:
    // Room for size bytes, to be filled by the caller.
    char* take(std::size_t size);
    const char* keep(std::string_view text);
    void clear() { *this = TextBlocks{}; }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;  // the free part of the last block
    std::size_t room_ = 0;
};

// Items kept in chunks of a few hundred: none moved as more are added,
// and the i-th found in two steps.
template <typename T>
class Chunked {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return chunks_[i >> shift][i & (per_chunk - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> shift][i & (per_chunk - 1)]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }
    T& emplace_back() {
        if ((size_ & (per_chunk - 1)) == 0 && (size_ >> shift) == chunks_.size())
            chunks_.push_back(std::make_unique<T[]>(per_chunk));
        T& item = (*this)[size_++];
        item = T{};
        return item;
    }
    void push_back(const T& item) { emplace_back() = item; }
    // Only the first count kept.
    void cut(std::size_t count) { size_ = std::min(count, size_); }
    void clear() { *this = Chunked{}; }

private:
    static constexpr std::size_t shift = 9, per_chunk = std::size_t(1) << shift;
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

// One label's lines of the checksum file, held as they stand in the file's
// order and found by path in one step.
class LabelSums {
public:
    static constexpr std::size_t none = std::size_t(-1);
    // Reads the lines of label from a checksum file, wherever they stand;
    // false when it could not be read to its end (nothing is held then).
    bool read(TextReader& in, std::string_view label);
    // The line of the file at path (upper case; a line's path is compared
    // ignoring ASCII case) with that stamp and exact size, the first in the
    // file's order; none when none belongs to it.
    std::size_t find(std::string_view path, std::string_view stamp, std::uint64_t size) const;
    std::size_t size() const { return lines_.size(); }
    std::string_view line(std::size_t i) const { return {lines_[i].text, lines_[i].length}; }
    // Whether line i is of the checksum file's form, and whether it is as
    // this program writes a line of label (label and path as they are
    // compared, the size without leading zeros).
    bool well_formed(std::size_t i) const { return lines_[i].well_formed; }
    bool as_written(std::size_t i) const { return lines_[i].as_written; }
    // Its path upper-cased, and its checksum (well-formed lines only).
    std::string_view key(std::size_t i) const { return key_of(lines_[i]); }
    std::string_view digest(std::size_t i) const { return line(i).substr(lines_[i].length - digest_hex_width); }
    void clear() { *this = LabelSums{}; }

private:
    void add(std::string_view line, std::string_view label);
    void index();
    struct Held {
        const char* text = nullptr;
        std::size_t length = 0;
        const char* key = nullptr;  // the path, or its upper case kept apart
        std::size_t key_length = 0;
        std::size_t hash = 0;  // of the key
        std::uint64_t size = 0;
        std::size_t next = none;  // the next line of the same key
        bool well_formed = false, as_written = false;
    };
    static std::string_view key_of(const Held& held) { return {held.key, held.key_length}; }
    TextBlocks text_;
    Chunked<Held> lines_;
    std::vector<std::size_t> table_;  // 1 + the first line of a key; 0: free
};

// ---- A disk's files read after its walk ----

// Whether contents are read while cataloguing: not at all, the files
// without a checksum (--checksums), or every file (--verify).
enum class ContentsMode { none, checksums, verify };
extern ContentsMode contents_mode;

// What the walk saw of each file it made a record of, in the order of the
// records (file i for slot i + 1), kept while contents are read: each
// directory's paths once, each file's names and stamp, and, once indexed,
// its DOS path found in one step.
class WalkFiles {
public:
    static constexpr std::size_t none = std::size_t(-1);
    // A file of directory (the walk's DOS path of it, "\DOCS") and
    // host_directory (as append_host_step builds it from the root), named
    // dos_name and host_name there, with its stamp as its line holds it.
    void add(std::string_view directory, std::string_view dos_name, std::string_view host_directory,
             std::string_view host_name, std::string_view stamp, std::uint64_t size, std::int64_t modified_ns,
             bool regular);
    std::size_t size() const { return files_.size(); }
    // "\DOCS\README.TXT", in upper case.
    void dos_path(std::size_t i, std::string& path) const;
    // The path from the drive's root, as append_host_step builds it.
    void host_path(std::size_t i, std::string& path) const;
    std::string_view stamp(std::size_t i) const {
        return {files_[i].text + files_[i].dos_length + files_[i].host_length, sum_stamp_width};
    }
    std::uint64_t file_size(std::size_t i) const { return files_[i].size; }
    std::int64_t modified_ns(std::size_t i) const { return files_[i].modified_ns; }
    bool regular(std::size_t i) const { return files_[i].regular; }
    // Only the first count files kept.
    void cut(std::size_t count) { files_.cut(count); }
    // Makes the files findable by path (once they are all added).
    void index();
    // Each file (in the walk's order) at path (a DOS path in upper case)
    // with that stamp and size, given to each.
    template <typename Each>
    void each_at(std::string_view path, std::string_view stamp, std::uint64_t size, Each each) const;
    void clear() { *this = WalkFiles{}; }

private:
    struct Directory {
        std::string_view dos, host;  // as given
        std::string_view key;        // the DOS path upper-cased, as paths are split
        std::size_t hash;
    };
    struct File {
        const char* text;  // the DOS name, the host name and the stamp
        std::uint32_t directory, dos_length, host_length;
        bool regular;
        std::uint64_t size;
        std::int64_t modified_ns;
        std::size_t hash;  // of the DOS path
    };
    Chunked<File> files_;
    Chunked<Directory> directories_;
    TextBlocks text_;
    std::vector<std::uint32_t> table_;  // 1 + a file (fewer than max_files); 0: free
    static bool split(std::string_view path, std::string_view& directory, std::string_view& name);
    static std::size_t path_hash(std::size_t directory_hash, std::string_view name);
};
extern WalkFiles walk_files;

template <typename Each>
void WalkFiles::each_at(std::string_view path, std::string_view stamp, std::uint64_t size, Each each) const {
    std::string_view directory, name;
    if (table_.empty() || !split(path, directory, name)) return;
    const std::size_t hash = path_hash(std::hash<std::string_view>{}(directory), name);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t i = table_[slot] - 1;
        const File& f = files_[i];
        if (f.hash == hash && f.size == size && std::string_view(f.text, f.dos_length) == name &&
            directories_[f.directory].key == directory && this->stamp(i) == stamp)
            each(i);
    }
}

// After a walk that read the disk: reads every file of it whose line has no
// checksum in the checksum file at sum_path (every file, for --verify),
// printing "\nReading contents..." and "done". False when the disk went
// away meanwhile (drive_identity no longer what it was): it was not read,
// and nothing of it is to be merged.
bool read_disk_contents(int drive, const std::string& sum_path);

// This disk's files once read, for the checksum file's new text: each
// file's path, stamp and size, the checksums read now, what the reading
// found, and the disk's lines as the reading found them.
struct DiskSums {
    bool active = false;  // the disk was read with contents_mode
    WalkFiles files;      // the walk's, taken over from it
    // The files read now, by their place in files (in that order), each
    // with its checksum.
    std::vector<std::pair<std::size_t, Digest>> read;
    // "Bad: " or "Unreadable: " and the file's record (upper case), in the
    // walk's order until reported.
    std::vector<std::string> findings;
    unsigned long checked = 0, bad = 0, unreadable = 0;
    bool reported = false;
    // Whether the update would write the disk's lines of the checksum file
    // again as they stand (they were as this run writes them, each a
    // file's or kept where the walk could not look, where they sort), and
    // the version of the file that told it, where known.
    bool recorded_stay = false;
    FileVersion recorded_version;
    bool recorded_version_known = false;
};
extern DiskSums disk_sums;
void clear_disk_sums();

// Reports the findings once, in the catalogue's order, each as the merge
// reports a line ("Bad: " and the line in the catalogue's case), then, for
// --verify, "\nChecked %lu files: %lu bad, %lu unreadable\n". Notes them
// for the exit status.
void report_findings();
// Set once any disk's reading reported a Bad or Unreadable file.
extern bool contents_faults_found;

// ---- The checksum file's share of an update ----

// Writes the checksum file's new text from old (null: there is none): the
// lines of other labels as they stand; for label, each file of disk_sums
// with the checksum read now, else its line of old, and old's lines in or
// below a directory the walk could not read; written counts the lines.
// False when old could not be read to its end.
bool merge_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written);
// Whether merge_sums would write old's text again: label's lines in old
// are those it would write (old read to its end). Where old is the file
// the reading read, untouched since, that is known without reading it.
bool sums_unchanged(TextReader& old, std::string_view label);
// Reads the disk's lines of the checksum file (in, its lines of label):
// which line each file has (had[i], WalkFiles::none for none; with digests,
// that line's checksum), and whether the update would write them again
// unchanged (disk_sums' files, before any is read). False when in could
// not be read to its end (no file has a line then).
bool take_recorded(TextReader& in, std::string_view label, std::vector<std::size_t>& had, std::vector<Digest>* digests);
// The same without any line of label (a disk taken out of the catalogue).
bool remove_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written);

// Under the catalogue's lock, beside the names file: step 1, the new text
// written by merge to the checksum file's scratch file (base + ".ssc"),
// made fresh with the rights of the file it replaces (else the
// catalogue's) and checked; step 3, right before the names file, renamed
// over the checksum file (or that removed, when no line is left). False,
// with the message said and the scratch file removed, when the update is
// to be dropped.
// With unchanged given, a checksum file whose text the merge would write
// again is left as it is, and nothing is written for it.
using SumsMerge = std::function<bool(TextReader* old, TextWriter& out, std::size_t& written)>;
bool write_sums_scratch(const SumsMerge& merge, const std::function<bool(TextReader& old)>* unchanged = nullptr);
bool install_sums_file();
