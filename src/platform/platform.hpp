// The one header above the host: what a host supplies, the program services
// built on it, and host start-up.
//
// Calls that go through `dos->` (section a) are the host's own: console,
// drives and directories, labels, free space, files. Everything above
// platform/ reaches the host only through them or through the services of
// section b, platform/services.hpp (print, end_program / abort_program, the FCB label calls,
// find_first / find_next, the counted heap, ASCII case folding), which
// every host shares and which are built on `dos`. Section c starts and
// stops the POSIX host. `dos` points at the host in use: the POSIX layer
// in the program, a fake in unit tests.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ==== (a) What a host supplies ====

// Directory entry attribute bits, as DOS has them.
constexpr std::uint8_t attr_read_only = 0x01;
constexpr std::uint8_t attr_hidden = 0x02;
constexpr std::uint8_t attr_system = 0x04;
constexpr std::uint8_t attr_volume = 0x08;
constexpr std::uint8_t attr_directory = 0x10;

// Result codes of the FCB services.
constexpr std::uint8_t dos_ok = 0x00;
constexpr std::uint8_t dos_failed = 0xFF;

constexpr int key_esc = 27;

// A volume label is the 11-byte name field of its directory entry.
constexpr std::size_t dos_label_length = 11;

// One entry as find first / find next report it.
// The names of one listed directory's entries, kept by the host for as
// long as this is held: a caller that keeps many names holds it and each
// entry's number rather than a copy of each name.
class ListedNames {
public:
    virtual ~ListedNames() = default;
    // Entry i's DOS name, and its host name: a beginning, then the rest,
    // NUL-terminated.
    virtual std::string_view dos_name(std::uint32_t i) const = 0;
    virtual std::string_view host_start(std::uint32_t i) const = 0;
    virtual const char* host_rest(std::uint32_t i) const = 0;
};

struct DirEntry {
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;  // packed: hour << 11 | minute << 5 | second / 2
    std::uint16_t date = 0;  // packed: (year - 1980) << 9 | month << 5 | day
    std::uint64_t size = 0;
    std::string name;  // DOS name, upper case, at most 12 characters
    // The host's own name, where it is not the DOS name in lower case (an
    // alias, or a name the host writes in upper or mixed case); else empty.
    std::string host;
    // A regular file, whose contents can be read (a symbolic link is none),
    // and the host's own modification time of it, in nanoseconds.
    bool regular = false;
    std::int64_t modified_ns = 0;
    // Where the host keeps the entry's names (as entry `listed` of
    // listing), where it has an own host name, or null.
    std::shared_ptr<const ListedNames> listing;
    std::uint32_t listed = 0;
};

// A host path from a drive's root: the host names of its directories and
// its own, as the walk finds them (an entry's host name, else its DOS name
// in lower case), each added in turn.
inline void append_host_step(std::string& path, std::string_view host) {
    if (!path.empty()) path += '/';
    path.append(host);
}

// The state of one directory search (one per walk level). A host lists
// the directory into entries, or hands its entries out one at a time
// through produce (the count of them in count), so that a large
// directory's entries are never held twice.
struct FindBlock {
    std::vector<DirEntry> entries;
    std::function<void(std::size_t, DirEntry&)> produce;
    std::size_t count = 0;
    std::size_t next = 0;
    std::uint8_t mask = 0;
    bool failed = false;  // the directory could not be listed at all
};

// Answer of the free-space service; the product is the free byte count.
struct DiskSpace {
    std::uint64_t sectors_per_cluster = 0;
    std::uint64_t available_clusters = 0;
    std::uint64_t bytes_per_sector = 0;
};

// How a host call that can fail went: error 0 when it did what was asked,
// else the host's error number (errno) that says why not, which
// error_text() puts into words. True when it succeeded.
struct Status {
    int error = 0;
    explicit operator bool() const { return error == 0; }
    // Kinds of failure a caller tells apart: no such file (or no folder on
    // its path); the name is a symbolic link (never followed); the file is
    // locked and the call was not to wait (open_locked); the directory is
    // another filesystem's mount point (enter_directory); any other.
    bool missing() const;
    bool link() const;
    bool busy() const;
    bool other_disk() const;
    bool other() const { return error != 0 && !missing() && !link() && !busy() && !other_disk(); }
};
// The reason of a failure in words ("No space left on device").
const char* error_text(Status status);

// A file of the current drive whose contents are to be read whole: where
// the walk found it, and the size and modification time it saw.
struct ContentFile {
    std::string_view host_path;  // from the drive's root, append_host_step
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
};
// How one file's reading went: its SHA-256 (read); its size or time at the
// end of the reading not what the walk saw (changed); or not read to its
// end, for the reason in why (unreadable).
struct ContentRead {
    enum Outcome : std::uint8_t { read, changed, unreadable } outcome = unreadable;
    Status why;
    std::array<std::uint8_t, 32> digest{};
};

// The aliases a disk's entries had at its last update, as the names file
// records them, by directory: what a host needs to give them the same
// names again while the disk is read. Directories are found one step down
// at a time, so that finding one takes no longer however deep it lies.
class RecordedNames {
public:
    struct Alias {
        std::string_view host;
        std::string_view dos;
    };
    // A directory that holds recorded aliases, or lies above one that does.
    using Directory = std::uint32_t;
    static constexpr Directory root = 0;
    static constexpr Directory none = UINT32_MAX;  // nothing recorded in it or below

    // An entry's alias, at its DOS path from the root ("\DOCS\MYHOLI~1.JPE").
    void add(std::string_view path, std::string_view host);
    // The directory of DOS name dos in parent; none when nothing is
    // recorded there or below it.
    Directory below(Directory parent, std::string_view dos) const;
    // The aliases of a directory, in byte order of their host names.
    std::vector<Alias> of(Directory directory) const;
    // The same by its DOS path ("\" the root, "\DOCS").
    std::vector<Alias> of(std::string_view path) const;
    bool empty() const { return names_.empty(); }
    // Gives back the room kept for more aliases (once all are added).
    void compact();

private:
    // Per directory, each alias's host name and DOS name, each ended by a
    // NUL (which no name holds).
    std::vector<std::string> names_;
    // Each directory below another, by the other's number (four bytes)
    // and its own DOS name.
    std::unordered_map<std::string, Directory> below_;
};

// Which directory, on which filesystem, a drive's directory is.
struct DriveIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const DriveIdentity&) const = default;
};

// How the ASCII letters of a written line come out: as they stand, or
// folded to upper or lower case (ascii_upper_case, ascii_lower_case).
enum class LetterCase { as_is, upper, lower };

class TextWriter;

// Which version of a file a reader reads: the file itself (its device and
// inode), its size, and when its contents and its entry last changed.
// Equal where nothing wrote the file in between; a file put in its place
// by a rename is another file.
struct FileVersion {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileVersion&) const = default;
};

// A text file opened for reading: CR is dropped, Ctrl-Z or the file's end
// ends the data, a line of any length comes back whole. A host supplies
// fill(); the line rules are shared (text_files.cpp).
class TextReader {
public:
    TextReader() = default;
    // block: the bytes read at a time (a reader of one line, less); at:
    // the offset in the file of the first byte read.
    explicit TextReader(std::size_t block, std::uint64_t at = 0) : block_(block), block_at_(at) {}
    virtual ~TextReader() = default;
    // The next line without its line end; false when no line is left.
    bool read_line(std::string& line);
    // The same as a view, good until the next read (and empty at the end:
    // the last view may be of a block read over since). A line that stands
    // whole in the read block, as nearly every line does, is not copied.
    bool read_line(std::string_view& line);
    // The next line, or no more of it than its first limit bytes and what
    // the block read holds beyond them (a line that runs on is never read
    // whole); false when no byte at all was left, so that a file whose
    // first byte ends the data (a Ctrl-Z) still has an empty first line.
    bool read_line_start(std::string& line, std::size_t limit);
    // For a file copied mostly as it stands: reads on while copy_only
    // accepts the lines, writing each accepted one to out with its letters
    // folded as asked and a line end, whole runs of them at once where the
    // block holds them with CR LF ends. Then gives the first line refused,
    // as read_line(view) does, or false at the end.
    bool copy_lines(std::string_view& line, const std::function<bool(std::string_view)>& copy_only, TextWriter& out,
                    LetterCase letters);
    // For a text sorted by its bytes and copied mostly as it stands (the
    // names file): passes over the lines that sort before bound (with all,
    // every line), writing each with its LF to out when out is given (its
    // line feeds kept as they are), whole runs at once where the block
    // holds them with nothing the line rules change (a CR, a Ctrl-Z, an
    // empty line), and adds how many to lines. Empty lines are passed over
    // and not written. Then gives the first line that does not sort before
    // bound, as read_line(view) does, or false at the end.
    bool pass_lines_before(std::string_view bound, bool all, TextWriter* out, std::size_t& lines,
                           std::string_view& line);
    // Where in the file the next line read begins (its offset from the
    // file's start), for a line to be read again by line_at.
    std::uint64_t position() const { return std::min(block_at_ + start_, data_end_); }
    // The file's lines from offset on, read through read_at by the rules
    // above in blocks of block bytes, this reader left where it is.
    std::unique_ptr<TextReader> lines_from(std::uint64_t offset, std::size_t block = std::size_t(1) << 16);
    // The line that begins at offset, read so; false when there is none
    // (the end, or a read error).
    bool line_at(std::uint64_t offset, std::string& line);
    // Whether the data ended in a read error rather than at its end, and
    // that error.
    bool failed() const { return failed_.error != 0; }
    Status read_error() const { return failed_; }
    // From here on a Ctrl-Z is a byte of its line like any other, not the
    // end of the data (a text of the host's own, LF lines only, where a
    // stray one must not hide the lines after it).
    void ctrl_z_as_byte() { ctrl_z_ends_ = false; }
    // The version of the file read as it is now; false where the host
    // cannot tell.
    virtual bool version(FileVersion& v) const {
        (void)v;
        return false;
    }
    // Up to size bytes of the file as it stands from offset on, beside the
    // lines (a look-up in a sorted file): the count, 0 past the end, the
    // negated error number on an error or where the host cannot.
    virtual long read_at(std::uint64_t offset, char* buf, std::size_t size) {
        (void)offset, (void)buf, (void)size;
        return -ENOTSUP;
    }

protected:
    // Fills buf with up to size bytes; 0 at the end, the negated error
    // number on an error.
    virtual long fill(char* buf, std::size_t size) = 0;

private:
    // The next block into the buffer; false at the end or on an error.
    bool fill_buffer();
    // The end of the line that starts at begin in the block: its LF, or
    // the CR of its CR LF; nullptr when the line must be pieced together
    // (it runs past the block, or holds a CR or a Ctrl-Z).
    const char* line_end(const char* begin) const;
    // Gathers the next line into line, stopping once it holds more than
    // limit bytes; ended tells that its LF was read. Whether any byte was.
    bool gather_line(std::string& line, std::size_t limit, bool& ended);
    std::size_t block_ = std::size_t(1) << 16;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t block_at_ = 0;           // the offset of the buffer's first byte
    std::uint64_t data_end_ = UINT64_MAX;  // where a Ctrl-Z ended the data
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool done_ = false;
    bool ctrl_z_ends_ = true;
    Status failed_;
    std::string pieced_;  // a line that read_line(view) had to piece together
};

// A text file opened for writing: every '\n' written becomes CR LF (or
// stays LF, for the host's own text files). Writes are gathered into large
// blocks; the first failure is remembered and reported by close(). A host
// supplies sink() and finish(); the rest is shared (text_files.cpp).
class TextWriter {
public:
    virtual ~TextWriter() = default;
    void write(std::string_view text);
    // write(text) and write("\n") in one, for a text that holds no line
    // feed (a line as read_line gives it), its letters folded as asked.
    void write_line(std::string_view text, LetterCase letters = LetterCase::as_is);
    // From here on write() leaves '\n' as it stands.
    void keep_lf_line_ends() { lf_only_ = true; }
    // Flushes, syncs and closes; the first failure of any write or of
    // these.
    Status close();
    bool failed() const { return failed_.error != 0; }

protected:
    // Writes all of data.
    virtual Status sink(const char* data, std::size_t size) = 0;
    // Makes the written data durable and releases the file.
    virtual Status finish() = 0;

private:
    friend class TextReader;  // copy_lines and pass_lines_before hand over runs of whole lines
    // Bytes that are already whole lines with CR LF ends, folded as asked.
    void write_lines(std::string_view lines, LetterCase letters);
    // Room for size more bytes at the end of the block.
    char* room(std::size_t size);
    bool flush();
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    Status failed_;
    bool closed_ = false;
    bool lf_only_ = false;
};

class Dos {
public:
    virtual ~Dos() = default;

    // Console. A key without echo: an extended key gives 0, then its code.
    // At the end of input every key is Esc. Output is shown before the
    // next key is read, and before open_locked waits. Output that can no
    // longer be shown (a closed pipe) is dropped.
    virtual int read_key() = 0;
    virtual void write_console(std::string_view text) = 0;
    // The number of files a walk has found so far, which a host may show
    // while the walk runs (and takes away before the next text).
    virtual void walk_progress(std::uint32_t files) { (void)files; }
    // A line for the host's error stream (standard error), beside the
    // console.
    virtual void write_error(std::string_view text) = 0;
    // Whether every console text so far has been written out (it is, first):
    // why some could not be, where it could not; a reader that has gone
    // (a closed pipe) is none.
    virtual Status console_written() { return {}; }

    // Drives (A = 0) and their current directories.
    virtual int current_drive() = 0;
    virtual void select_drive(int drive) = 0;
    // "X:\PATH" of the current drive, in DOS names, upper case.
    virtual std::string current_directory() = 0;
    // Absolute or relative DOS path, with or without a drive.
    virtual Status change_directory(const std::string& path) = 0;
    // Enters the subdirectory `name` of the current directory, as a walk
    // that has just listed it does: only as the directory it was listed
    // as, never through a link that has taken its place, and never onto
    // another filesystem (other_disk(): a mount point, listed but not
    // entered, since a disk is one filesystem).
    virtual Status enter_directory(const std::string& name) { return change_directory(name); }
    // Logs the drive in and tells whether its directory can be listed. A
    // drive can be a folder of mount points, whose one mounted disk is
    // settled here; the drive to catalogue defaults to such a folder.
    virtual bool drive_ready(int drive) = 0;
    // The drive's directory as it is now, looked up afresh and listed
    // whole: the same at a walk's start and end while the disk stays in
    // the drive. False when it is unmapped, missing or cannot be listed.
    virtual bool drive_identity(int drive, DriveIdentity& identity) = 0;
    // Lets go of every directory held for lookups: the next use of any
    // drive finds its directory afresh (called between disks).
    virtual void release_directories() = 0;
    // After a log-in that found the drive not ready because its folder
    // holds more than one disk: their names, fit for the screen, in byte
    // order. Empty otherwise.
    virtual std::vector<std::string> several_disks(int drive) {
        (void)drive;
        return {};
    }
    // After a log-in that found the drive not ready for another reason:
    // that reason in words, for standard error ("nothing is mounted in
    // /media/ann; ..."). Empty when there is none to tell.
    virtual std::string not_ready_reason(int drive) {
        (void)drive;
        return {};
    }
    // From now on the drive's directories are named with these aliases
    // first (the disk being read); empty names end that.
    virtual void use_recorded_names(int drive, RecordedNames names) = 0;

    // Lists the current directory of the current drive into block.entries
    // (only "*.*" is supported as pattern); the mask filter is applied by
    // find_first.
    virtual Status list_directory(FindBlock& block) = 0;

    // Volume label of the current drive: the 11 characters, or false.
    virtual bool find_label(std::string& label) = 0;
    // Writes an 11-character label to the current drive (create / rename).
    virtual Status create_label(const std::string& label) = 0;
    virtual Status rename_label(const std::string& label) = 0;
    // What tells the current drive's disk from others of the same label:
    // the UUID of the filesystem whose mount point its root is. False
    // when it has none (a folder, a bind mount, a filesystem without one).
    virtual bool disk_uuid(std::string& uuid) = 0;

    // Free space of a drive (0 = current, 1 = A).
    virtual DiskSpace free_space(int drive) = 0;

    // Files, by DOS path. A name that is a symbolic link is never opened
    // or written through. Every call says why it failed (Status).
    // Removing a scratch file (below) also commits it.
    virtual Status delete_file(const std::string& path) = 0;
    // Renames `from` over `to`; afterwards `from` is gone, even when both
    // names were one file already. A scratch file renamed into place is
    // committed as it is renamed, with no moment between the two.
    virtual Status rename_file(const std::string& from, const std::string& to) = 0;
    // Makes the renames in the directory holding `path` durable.
    virtual Status sync_directory_of(const std::string& path) = 0;
    // Opens a regular file for reading; missing(), link() or other() when
    // it cannot be.
    virtual Status open_read(const std::string& path, std::unique_ptr<TextReader>& reader) = 0;
    // open_read, and the file locked against every other open_locked of it
    // (in this process or another) until the reader is gone. When it is
    // held: with `wait`, waits for it, otherwise busy(). The locked file
    // is the one the name holds once the lock is taken.
    virtual Status open_locked(const std::string& path, std::unique_ptr<TextReader>& reader, bool wait) = 0;
    // Creates a new file, never over an existing name nor through a link.
    virtual Status create_file(const std::string& path, std::unique_ptr<TextWriter>& writer) = 0;

    // Scratch files: the new text of a file, made beside it and renamed
    // over it once whole. A scratch file is made fresh (whatever stood at
    // its name, a stale scratch file or a symbolic link, is removed first;
    // it is created exclusively, never through a link), and it is removed
    // at every end of the program (a signal, an abort, running out of
    // memory) unless it was committed before: renamed into place or
    // removed (rename_file, delete_file). A half-written file never
    // outlives its run.
    //
    // An empty scratch file for text, with the access rights of the file
    // that rights_of reads (else of a new file).
    virtual Status create_scratch(const std::string& path, const TextReader* rights_of,
                                  std::unique_ptr<TextWriter>& writer) = 0;
    // A scratch file that is a second name for the file `from`: a hard
    // link, or a synced copy where links are refused.
    virtual Status link_scratch(const std::string& from, const std::string& path) = 0;

    // Between these, the signals that end a run wait, and one that came
    // meanwhile takes effect at the release: the steps between them are
    // one step for those signals. Holds nest.
    virtual void hold_signals() = 0;
    virtual void release_signals() = 0;

    // The available-memory figure before anything is allocated.
    virtual std::uint32_t base_memory() = 0;

    // Reads the files of the current drive, as the walk found them, each
    // once to its end: results[i] tells of files[i]. A host may read several
    // at a time, in any order, and show on its console how far it is (taken
    // away again before the next text).
    virtual void read_contents(const std::vector<ContentFile>& files, std::vector<ContentRead>& results) = 0;
};

// The host in use. Set by start_host (or by a test's fake).
extern Dos* dos;

// Work in parts: runs work(0) to work(parts - 1) and returns when all are
// done, several at once where the host has set a runner (start_host), else
// one after another. A part writes only what is its own.
void run_parts(std::size_t parts, const std::function<void(std::size_t part)>& work);
// How many parts run_parts runs at once (1 without a runner).
std::size_t parts_at_once();
using PartsRunner = void (*)(std::size_t parts, const std::function<void(std::size_t part)>& work);
void set_parts_runner(PartsRunner runner, std::size_t at_once);

// ==== (c) Host start-up (host.cpp) ====

// The options of the command line that are the program's, not the host's
// (the catalogue-wide requests and those to come). The host reads the
// command line, takes its own options and hands each of these on as it
// meets it, in order, so that the first bad one is the one told.
class ProgramOptions {
public:
    virtual ~ProgramOptions() = default;
    // Whether name ("--find") is one of them, and whether it takes a value.
    virtual bool knows(std::string_view name, bool& takes_value) const = 0;
    // Takes one, with its value ("" for an option without one); false,
    // with why for the "quarv: ..." line, when it is refused.
    virtual bool take(std::string_view name, const std::string& value, std::string& refusal) = 0;
    // Once the last is taken: false, with why, when they do not go together.
    virtual bool check(std::string& refusal) const = 0;
    // What --help shows of them: their lines among the host options, then
    // the program's arguments.
    virtual std::string_view options_help() const = 0;
    virtual std::string_view arguments_help() const = 0;
    // Whether the run reads keys or rewrites the catalogue: the console
    // then takes the terminal, and the ending signals clean up after it.
    virtual bool rewrites() const = 0;
};

// Host start-up: takes out the host options (--drive, --memory, --help,
// --version, --), handing the program's own to options, installs the POSIX
// layer as `dos` and returns the DOS arguments, the program name first.
// False when the program is to end at once with `status` (help, version,
// a bad option: 2).
bool start_host(int argc, char** argv, ProgramOptions& options, std::vector<std::string>& dos_arguments, int& status);
// The end of the program, however it ends: removes the scratch files not
// committed, flushes output and puts the terminal back as it was found.
void stop_host();

// Section b, the services built on `dos`.
#include "platform/services.hpp"
