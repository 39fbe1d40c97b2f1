// What every file holds: the checksum file beside the catalogue, the
// reading of a disk's files after its walk, what that reading finds, and
// the checksum file's share of an update.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// One label's lines of the checksum file, held in order of their paths.
class LabelSums {
public:
    // Reads the lines of label from a checksum file, wherever they stand;
    // false when it could not be read to its end (nothing is held then).
    bool read(TextReader& in, std::string_view label);
    // The line for the file at path (upper case; a line's path is compared
    // ignoring ASCII case) with that stamp and exact size; nullptr when
    // none belongs to it.
    const std::string* find(std::string_view path, std::string_view stamp, std::uint64_t size) const;
    void clear() { std::vector<Held>().swap(lines_); }

private:
    struct Held {
        std::string path;  // upper case
        std::string line;
    };
    std::vector<Held> lines_;
};

// ---- A disk's files read after its walk ----

// Whether contents are read while cataloguing: not at all, the files
// without a checksum (--checksums), or every file (--verify).
enum class ContentsMode { none, checksums, verify };
extern ContentsMode contents_mode;

// What the walk saw of each file it made a record of, in the order of the
// records (walk_files[i] for slot i + 1), kept while contents are read.
struct WalkFile {
    std::string dos_path;   // "\DOCS\README.TXT"
    std::string host_path;  // append_host_step's path from the root
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool regular = false;
};
extern std::vector<WalkFile> walk_files;

// After a walk that read the disk: reads every file of it whose line has no
// checksum in the checksum file at sum_path (every file, for --verify),
// printing "\nReading contents..." and "done". False when the disk went
// away meanwhile (drive_identity no longer what it was): it was not read,
// and nothing of it is to be merged.
bool read_disk_contents(int drive, const std::string& sum_path);

// This disk's files once read, for the checksum file's new text: each
// file's path, stamp, size, and the checksum read now where there is one;
// and what the reading found.
struct DiskSums {
    struct File {
        std::string path;
        std::string stamp;
        std::uint64_t size = 0;
        bool read = false;  // digest holds what was read now
        std::string digest;
    };
    bool active = false;      // the disk was read with contents_mode
    std::vector<File> files;  // in byte order of their paths
    // "Bad: " or "Unreadable: " and the file's record (upper case), in the
    // walk's order until reported.
    std::vector<std::string> findings;
    unsigned long checked = 0, bad = 0, unreadable = 0;
    bool reported = false;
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
// are those it would write (old read to its end).
bool sums_unchanged(TextReader& old, std::string_view label);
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
