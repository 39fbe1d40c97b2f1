// The DOS services on a POSIX host, assembled from its pieces: keys and
// screen from the console, drives and paths from the drive table, files
// and labels from their own files. Each call only finds the file's place
// (its directory held open and its name there) and hands it on.
#include <cerrno>

#include "platform/posix_fs.hpp"

namespace {

// Answers DOS calls by handing them on: console calls go straight to the console functions, drive
// calls to drives_. A call on a file first has drives_ turn its path into a Place, then passes
// that to the function that does the work, and fails if no place is found. Label calls work on the
// root of whichever drive is current at that moment. Changes to the guarded files are made between
// holding and releasing the ending signals.
class PosixDos : public Dos {
public:
    explicit PosixDos(const HostSettings& settings)
        : drives_(settings), memory_(settings.memory_given ? settings.memory : host_memory()) {}

    int read_key() override { return console_read_key(); }
    void write_console(std::string_view text) override { console_write(text); }
    void walk_progress(std::uint32_t files) override { console_progress(files); }
    void write_error(std::string_view text) override { console_error(text); }

    int current_drive() override { return drives_.current(); }
    void select_drive(int drive) override { drives_.select(drive); }
    std::string current_directory() override { return drives_.current_directory(); }
    bool change_directory(const std::string& path) override { return drives_.change_directory(path); }
    bool drive_ready(int drive) override { return drives_.ready(drive); }
    bool drive_identity(int drive, DriveIdentity& identity) override { return drives_.identity(drive, identity); }
    void release_directories() override { drives_.release(); }
    std::vector<std::string> several_disks(int drive) override { return drives_.several_disks(drive); }
    void use_recorded_names(int drive, RecordedNames names) override {
        drives_.use_recorded_names(drive, std::move(names));
    }
    bool list_directory(FindBlock& block) override { return drives_.list(block); }

    bool find_label(std::string& label) override { return read_label(current_root(), label); }
    // Creating and renaming are the same write: write_label replaces the label file or sets the
    // store's line, whether or not a label was there.
    bool create_label(const std::string& label) override { return write_label(current_root(), label); }
    bool rename_label(const std::string& label) override { return write_label(current_root(), label); }
    bool disk_uuid(std::string& uuid) override { return read_disk_uuid(current_root(), uuid); }

    DiskSpace free_space(int drive) override {
        // Drive 0 means the current one and the others count from 1, while drives_ counts from 0:
        // drive 3 becomes index 2. An index outside 0 to 25 gets an empty DiskSpace.
        int d = drive == 0 ? drives_.current() : drive - 1;
        if (d < 0 || d >= 26) return DiskSpace{};
        return free_space_of(drives_.root(d));
    }

    bool delete_file(const std::string& path) override {
        // The place of a name that is not there too, so that its guard ends.
        Place file;
        if (!drives_.place_of(path, true, file)) return false;
        bool removed = remove_file(file);
        // The guard ends only after the removal, and even when that failed; the result still tells
        // of the removal alone.
        hold_ending_signals();
        end_host_guard(file);
        release_ending_signals();
        return removed;
    }

    bool rename_file(const std::string& from, const std::string& to) override {
        Place old_name, new_name;
        // The old name must exist, the new one need not; both places are found before anything
        // changes.
        if (!drives_.place_of(from, false, old_name) || !drives_.place_of(to, true, new_name)) return false;
        // A signal between the rename and the guard's end would remove the
        // file under its new name.
        hold_ending_signals();
        bool renamed = replace_file(old_name, new_name);
        // After a failed rename the file still has its old name, so its guard stays and an ending
        // signal can still remove it.
        if (renamed) end_host_guard(old_name);
        release_ending_signals();
        return renamed;
    }

    bool link_or_copy(const std::string& from, const std::string& to) override {
        Place file, second;
        return drives_.place_of(from, false, file) && drives_.place_of(to, true, second) &&
               link_or_copy_file(file, second);
    }

    bool sync_directory_of(const std::string& path) override {
        Place file;
        // Syncs the directory already held open, so the file itself may be missing, as after a
        // deletion.
        return drives_.place_of(path, true, file) && sync_directory(file.dir.get(), ".");
    }

    OpenResult open_read(const std::string& path, std::unique_ptr<TextReader>& reader) override {
        Place file;
        OpenResult found = find_existing(path, file);
        return found == OpenResult::ok ? open_text(file, reader) : found;
    }

    OpenResult open_locked(const std::string& path, std::unique_ptr<TextReader>& reader, bool wait) override {
        Place file;
        OpenResult found = find_existing(path, file);
        if (found != OpenResult::ok) return found;
        // The lock may be waited for as long as another run holds it, so pending console output
        // goes out first.
        if (wait) console_flush();
        return open_locked_text(file, reader, wait);
    }

    std::unique_ptr<TextWriter> create_file(const std::string& path, const TextReader* rights_of) override {
        Place file;
        if (!drives_.place_of(path, true, file)) return nullptr;
        // Without a reader to take rights from, -1 makes create_text use its ordinary mode and
        // copy none.
        return create_text(file, rights_of ? descriptor_of(rights_of) : -1);
    }

    void guard_file(const std::string& path) override {
        Place file;
        // The file need not exist yet, so a guard can be set before it is created.
        if (!drives_.place_of(path, true, file)) return;
        hold_ending_signals();
        guard_host_file(file);
        release_ending_signals();
    }

    std::uint32_t base_memory() override { return memory_; }

private:
    const std::string& current_root() const { return drives_.root(drives_.current()); }

    // The place of a file to open; `ok` when the path leads there.
    OpenResult find_existing(const std::string& path, Place& file) {
        // Starts at 0 so that a failure that sets no error counts as unreadable. Only ENOENT and
        // ENOTDIR mean missing; a refusal such as EACCES must not pass for an absent file.
        int error = 0;
        if (drives_.place_of(path, false, file, error)) return OpenResult::ok;
        return error == ENOENT || error == ENOTDIR ? OpenResult::missing : OpenResult::unreadable;
    }

    Drives drives_;
    std::uint32_t memory_;
};

}  // namespace

std::unique_ptr<Dos> make_posix_dos(const HostSettings& settings) { return std::make_unique<PosixDos>(settings); }
