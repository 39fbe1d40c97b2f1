// The DOS services on a POSIX host, assembled from its pieces: keys and
// screen from the console, drives and paths from the drive table, files
// and labels from their own files. Each call only finds the host path and
// hands it on.
#include <unistd.h>

#include <cerrno>

#include "platform/posix_fs.hpp"

namespace {

class PosixDos : public Dos {
public:
    explicit PosixDos(const HostSettings& settings)
        : drives_(settings),
          memory_(settings.memory_given ? settings.memory : host_memory()) {}

    int read_key() override { return console_read_key(); }
    void write_console(std::string_view text) override { console_write(text); }
    void walk_progress(std::uint32_t files) override { console_progress(files); }

    int current_drive() override { return drives_.current(); }
    void select_drive(int drive) override { drives_.select(drive); }
    std::string current_directory() override { return drives_.current_directory(); }
    bool change_directory(const std::string& path) override { return drives_.change_directory(path); }
    bool drive_ready(int drive) override { return drives_.ready(drive); }
    bool drive_identity(int drive, DriveIdentity& identity) override { return drives_.identity(drive, identity); }
    void release_directories() override { drives_.release(); }
    std::vector<std::string> several_disks(int drive) override { return drives_.several_disks(drive); }
    bool list_directory(FindBlock& block) override { return drives_.list(block); }

    bool find_label(std::string& label) override { return read_label(current_root(), label); }
    bool create_label(const std::string& label) override { return write_label(current_root(), label); }
    bool rename_label(const std::string& label) override { return write_label(current_root(), label); }

    DiskSpace free_space(int drive) override {
        int d = drive == 0 ? drives_.current() : drive - 1;
        if (d < 0 || d >= 26) return DiskSpace{};
        return free_space_of(drives_.root(d));
    }

    bool delete_file(const std::string& path) override {
        std::string host;
        return drives_.host_of(path, false, host) && ::unlink(host.c_str()) == 0;
    }

    bool rename_file(const std::string& from, const std::string& to) override {
        std::string host_from, host_to;
        return drives_.host_of(from, false, host_from) && drives_.host_of(to, true, host_to) &&
               replace_file(host_from, host_to);
    }

    bool link_or_copy(const std::string& from, const std::string& to) override {
        std::string host_from, host_to;
        return drives_.host_of(from, false, host_from) && drives_.host_of(to, true, host_to) &&
               link_or_copy_file(host_from, host_to);
    }

    bool sync_directory_of(const std::string& path) override {
        std::string dir;
        return drives_.directory_of(path, dir) && sync_directory(dir);
    }

    OpenResult open_read(const std::string& path, std::unique_ptr<TextReader>& reader) override {
        std::string host;
        int error = 0;
        if (!drives_.host_of(path, false, host, error))
            return error == ENOENT || error == ENOTDIR ? OpenResult::missing : OpenResult::unreadable;
        return open_text(host, reader);
    }

    std::unique_ptr<TextWriter> open_write(const std::string& path) override {
        std::string host;
        if (!drives_.host_of(path, true, host)) return nullptr;
        return create_text(host);
    }

    std::uint32_t base_memory() override { return memory_; }

private:
    const std::string& current_root() const { return drives_.root(drives_.current()); }

    Drives drives_;
    std::uint32_t memory_;
};

}  // namespace

std::unique_ptr<Dos> make_posix_dos(const HostSettings& settings) { return std::make_unique<PosixDos>(settings); }
