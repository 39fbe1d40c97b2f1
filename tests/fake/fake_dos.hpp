// An in-memory DOS for unit tests: scripted keys, captured console output,
// drives made of directory tables, a label with scripted refusals, and
// text files held as strings (stored exactly as the program wrote them).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.hpp"

class FakeDos : public Dos {
public:
    // A fake directory: its entries, by DOS name, and the entries' data.
    struct Dir {
        std::vector<DirEntry> entries;
        bool refuse_enter = false;  // change_directory into it fails
        bool refuse_list = false;   // listing it fails
        bool refuse_leave = false;  // change_directory("..") out of it fails
        bool other_disk = false;    // another filesystem's mount point: never entered by a walk
        // Run as it is listed: a disk that changes while it is walked.
        std::function<void()> when_listed;
    };
    struct LabelWrite {
        std::string op;  // "create" or "rename"
        std::string label;
    };

    FakeDos();
    ~FakeDos() override;

    // ---- set-up helpers ----
    void keys(const std::string& bytes);  // each byte one key code
    void key(int code);
    // Adds a file (or, with attr_directory, a directory) at a DOS path such
    // as "\\DOCS\\README.TXT" on drive 0 (A:). Parent directories appear.
    void add_file(const std::string& path, std::uint64_t size, std::uint16_t date, std::uint16_t time,
                  std::uint8_t attribute = 0);
    void add_dir(const std::string& path);
    Dir& dir(const std::string& path);  // "\\" is the root

    // ---- what the program did ----
    std::string output;  // all console output
    std::string errors;  // all error-stream output
    std::vector<LabelWrite> label_writes;
    std::map<std::string, std::string> files;     // path -> bytes on "disk"
    std::set<std::string> guarded;                // scratch files not committed
    int signals_held = 0;                         // holds not yet released
    std::vector<std::string> renamed_while_held;  // rename targets, while signals were held
    int keys_read = 0;
    // Every use_recorded_names call: the drive and the names given.
    std::vector<std::pair<int, RecordedNames>> recorded_given;

    // ---- scripted state ----
    std::deque<int> key_queue;
    std::optional<std::string> label;  // the disk's label, if any
    std::optional<std::string> uuid;   // its filesystem's UUID, if any
    int refuse_label_writes = 0;       // this many writes fail first
    DiskSpace space{2, 713, 512};
    std::uint32_t memory = 3473407;
    std::map<std::string, Dir> dirs;  // by path, "\\" root, "\\DOCS"...
    int drive = 2;                    // current drive (C:)
    std::string cwd[26];              // per drive, "\\" or "\\DOCS"
    bool ready[26] = {};
    DriveIdentity identity[26] = {};                   // what drive_identity reports
    std::map<std::string, int> write_limit;            // path -> bytes before writes fail
    std::map<std::string, std::size_t> read_error_at;  // path -> offset of a read error
    bool refuse_links = false;                         // link_scratch fails
    std::string refuse_rename_to;                      // renames onto this path fail
    int busy_locks = 0;                                // this many open_locked without wait are busy
    // Files' contents: a scripted reading by host path (else fake_content
    // of the path and size), the host paths asked for, and what happens
    // once a reading is done (a disk taken away).
    std::map<std::string, ContentRead> content_reads;
    std::vector<std::string> contents_asked;
    std::function<void()> when_contents_read;

    // ---- Dos ----
    int read_key() override;
    void write_console(std::string_view text) override;
    void write_error(std::string_view text) override;
    int current_drive() override;
    void select_drive(int d) override;
    std::string current_directory() override;
    Status change_directory(const std::string& path) override;
    Status enter_directory(const std::string& name) override;
    bool drive_ready(int d) override;
    bool drive_identity(int d, DriveIdentity& out) override;
    void release_directories() override;
    void use_recorded_names(int d, RecordedNames names) override;
    Status list_directory(FindBlock& block) override;
    bool find_label(std::string& out) override;
    Status create_label(const std::string& l) override;
    Status rename_label(const std::string& l) override;
    bool disk_uuid(std::string& out) override;
    DiskSpace free_space(int d) override;
    Status delete_file(const std::string& path) override;
    Status rename_file(const std::string& from, const std::string& to) override;
    Status sync_directory_of(const std::string& path) override;
    Status open_read(const std::string& path, std::unique_ptr<TextReader>& reader) override;
    Status open_locked(const std::string& path, std::unique_ptr<TextReader>& reader, bool wait) override;
    Status create_file(const std::string& path, std::unique_ptr<TextWriter>& writer) override;
    Status create_scratch(const std::string& path, const TextReader* rights_of,
                          std::unique_ptr<TextWriter>& writer) override;
    Status link_scratch(const std::string& from, const std::string& path) override;
    void hold_signals() override;
    void release_signals() override;
    std::uint32_t base_memory() override;
    void read_contents(const std::vector<ContentFile>& files, std::vector<ContentRead>& results) override;

    // Resolves a DOS path on the fake drives to "X:\\PATH" (upper case).
    std::string resolve(const std::string& path) const;

private:
    Status write_label(const char* op, const std::string& l);
    Dos* previous_;
};

// A reading that gives a checksum made from text (not SHA-256: the same
// text, the same checksum).
ContentRead fake_content(const std::string& contents);

// Packs a date and a time the DOS way.
std::uint16_t dos_date(int year, int month, int day);
std::uint16_t dos_time(int hour, int minute, int second);
