// The DOS services on a POSIX host, assembled from its pieces: keys and
// screen from the console, drives and paths from the drive table, files
// and labels from their own files. Each call only finds the file's place
// (its directory held open and its name there) and hands it on.
#include <cerrno>

#include "platform/posix/contents.hpp"
#include "platform/posix/drives.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/labels.hpp"
#include "platform/posix/places.hpp"
#include "platform/posix/signals.hpp"

namespace posix {

namespace {

// The file calls share one path: place turns the DOS path into a Place or an error Status, and a
// failed place ends the call before any file function runs. What the calls have in common is
// drives_, with its current drive, current directories and tables, so label and contents calls act
// on whichever drive select_drive last chose.
class PosixDos : public Dos {
public:
    // Building the drive table also settles the current drive and directory from the working
    // directory. The host is asked for its memory only when the settings give none.
    explicit PosixDos(const HostSettings& settings)
        : drives_(settings), memory_(settings.memory_given ? settings.memory : host_memory()) {}

    int read_key() override { return console_read_key(); }
    void write_console(std::string_view text) override { console_write(text); }
    void walk_progress(std::uint32_t files) override { console_progress(files); }
    void write_error(std::string_view text) override { console_error(text); }
    Status console_written() override { return Status{console_output_error()}; }

    int current_drive() override { return drives_.current(); }
    void select_drive(int drive) override { drives_.select(drive); }
    std::string current_directory() override { return drives_.current_directory(); }
    Status change_directory(const std::string& path) override {
        // Cleared so that an error left by an earlier call is not taken for this one's: Drives can
        // refuse without a system call having failed.
        errno = 0;
        return drives_.change_directory(path) ? Status{} : failure();
    }
    Status enter_directory(const std::string& name) override {
        errno = 0;
        return drives_.enter_directory(name) ? Status{} : failure();
    }
    // More than a question: for a drive that is a folder of mounts, this looks up the mounted disk
    // again, and a different one puts the drive back at its root directory. It also sets what
    // several_disks and not_ready_reason return, so those are read after it.
    bool drive_ready(int drive) override { return drives_.ready(drive); }
    bool drive_identity(int drive, DriveIdentity& identity) override { return drives_.identity(drive, identity); }
    // Closes the directories held and drops their tables, but the current paths stay and are
    // opened again when next needed.
    void release_directories() override { drives_.release(); }
    std::vector<std::string> several_disks(int drive) override { return drives_.several_disks(drive); }
    std::string not_ready_reason(int drive) override { return drives_.not_ready_reason(drive); }
    // Drives keeps one set of names, so naming a second drive ends the first one's, and an empty
    // set ends them altogether.
    void use_recorded_names(int drive, RecordedNames names) override {
        drives_.use_recorded_names(drive, std::move(names));
    }
    // The block shares ownership of the table it lists, so entries can still be produced after the
    // drive has dropped it. They are to be taken in rising order, as the stats behind are let go
    // on the way.
    Status list_directory(FindBlock& block) override {
        errno = 0;
        return drives_.list(block) ? Status{} : failure();
    }

    bool find_label(std::string& label) override { return read_label(current_root(), label); }
    Status create_label(const std::string& label) override { return keep_label(label); }
    Status rename_label(const std::string& label) override { return keep_label(label); }
    bool disk_uuid(std::string& uuid) override { return read_disk_uuid(current_root(), uuid); }

    DiskSpace free_space(int drive) override {
        // 0 is the current drive and 1 is A, so 3 gives index 2, drive C; 27 gives 26 and is
        // refused with an empty DiskSpace.
        int d = drive == 0 ? drives_.current() : drive - 1;
        if (d < 0 || d >= 26) return DiskSpace{};
        return free_space_of(drives_.root(d));
    }

    Status delete_file(const std::string& path) override {
        // The place of a name that is not there too, so that a scratch
        // file's guard ends.
        Place file;
        if (Status placed = place(path, true, file); !placed) return placed;
        return drop_scratch(file) ? Status{} : failure();
    }

    // Both places are found before anything is renamed, so a missing source or a bad target
    // directory changes nothing.
    Status rename_file(const std::string& from, const std::string& to) override {
        Place old_name, new_name;
        if (Status placed = place(from, false, old_name); !placed) return placed;
        if (Status placed = place(to, true, new_name); !placed) return placed;
        return commit_scratch(old_name, new_name) ? Status{} : failure();
    }

    Status sync_directory_of(const std::string& path) override {
        Place file;
        // may_create is true because the name itself may be gone, as after a delete; only its
        // directory matters here.
        if (Status placed = place(path, true, file); !placed) return placed;
        return sync_directory(file.dir.get(), ".") ? Status{} : failure();
    }

    Status open_read(const std::string& path, std::unique_ptr<TextReader>& reader) override {
        Place file;
        Status found = place(path, false, file);
        return found ? open_text(file, reader) : found;
    }

    Status open_locked(const std::string& path, std::unique_ptr<TextReader>& reader, bool wait) override {
        Place file;
        Status found = place(path, false, file);
        if (!found) return found;
        // A wait for the lock can last, so what was written before it is shown first.
        if (wait) console_flush();
        return open_locked_text(file, reader, wait);
    }

    Status create_file(const std::string& path, std::unique_ptr<TextWriter>& writer) override {
        Place file;
        if (Status placed = place(path, true, file); !placed) return placed;
        return create_text(file, writer);
    }

    Status create_scratch(const std::string& path, const TextReader* rights_of,
                          std::unique_ptr<TextWriter>& writer) override {
        Place file;
        if (Status placed = place(path, true, file); !placed) return placed;
        // -1 stands for no file to take the rights from.
        return create_scratch_text(file, rights_of ? descriptor_of(rights_of) : -1, writer);
    }

    Status link_scratch(const std::string& from, const std::string& path) override {
        Place file, second;
        if (Status placed = place(from, false, file); !placed) return placed;
        if (Status placed = place(path, true, second); !placed) return placed;
        return link_scratch_file(file, second) ? Status{} : failure();
    }

    void hold_signals() override { hold_ending_signals(); }
    void release_signals() override { release_ending_signals(); }

    std::uint32_t base_memory() override { return memory_; }

    void read_contents(const std::vector<ContentFile>& files, std::vector<ContentRead>& results) override {
        read_all_contents(current_root(), files, results);
    }

private:
    // Looked up anew at each call, since drive_ready can change a drive's root.
    const std::string& current_root() const { return drives_.root(drives_.current()); }

    // A typed label is taken wherever it can be kept; one that cannot be
    // kept at all still labels this update, and the next run asks again.
    Status keep_label(const std::string& label) {
        LabelKept kept = write_label(current_root(), label);
        if (kept == LabelKept::this_update)
            console_error(std::string("quarv: the label of drive ") + static_cast<char>('A' + drives_.current()) +
                          ": cannot be kept on the disk or in the label store; it holds for this update only\n");
        // A label held for this update only still counts as success, after the message; only a
        // missing drive fails.
        return kept == LabelKept::no_drive ? Status{ENOENT} : Status{};
    }

    // The place of a DOS path's file (with may_create, of a name to make).
    Status place(const std::string& path, bool may_create, Place& file) {
        int error = 0;
        if (drives_.place_of(path, may_create, file, error)) return Status{};
        // A file used as a directory in the path is reported as not found, and so is a refusal
        // that gave no error, since 0 would read as success. Others, such as EACCES, pass
        // unchanged.
        return Status{error == ENOTDIR || error == 0 ? ENOENT : error};
    }

    Drives drives_;
    std::uint32_t memory_;
};

}  // namespace

std::unique_ptr<Dos> make_posix_dos(const HostSettings& settings) { return std::make_unique<PosixDos>(settings); }

}  // namespace posix
