// A drive's volume label and free space on a POSIX host. The label is the
// one kept in the label store for the filesystem mounted at the drive's
// root, else the first line of a file in the root, else the filesystem's
// own label. A typed label goes into that file (through a temporary file
// renamed into place), or into the store where the file cannot be written.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix_fs.hpp"
#include "platform/posix_names.hpp"

namespace {

constexpr const char* label_file = ".quarv-label";
constexpr const char* label_temporary = ".quarv-label.new";

std::string store_path() { return label_store_path(std::getenv("XDG_STATE_HOME"), home_directory()); }

// The filesystem whose mount point is the drive's root, if one is.
MountedFilesystem filesystem_of(const std::string& root) {
    std::string real = real_path(root);
    return real.empty() ? MountedFilesystem{} : filesystem_at(real);
}

// The first line of the root's label file, without its line end. False
// when there is no such file to read: none, a link (never followed),
// anything but a regular file, or one that cannot be read.
bool read_label_file(const std::string& root, std::string& line) {
    int fd = open_plain(join_host(root, label_file), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = is_regular_fd(fd);
    line.clear();
    char buf[256];
    // The whole line, as far as any label file could sensibly reach: the
    // cut of a UTF-8 label looks at all of its text.
    while (ok && line.size() < (1 << 16) && line.find('\n') == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            line.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!ok) return false;
    std::size_t lf = line.find('\n');
    if (lf != std::string::npos) line.resize(lf);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool write_label_file(const std::string& root, const std::string& label) {
    // A scratch file: gone again if a signal ends the run meanwhile.
    Place temporary;
    if (!folder_place(join_host(root, label_temporary), temporary)) return false;
    int fd = make_scratch(temporary, 0666);
    if (fd < 0) return false;
    return write_into_place(fd, temporary, label_file, label + "\n");
}

// Sets (or, with label null, drops) the store's line for uuid; false when
// the store cannot be read or written, which then stays as it was.
bool change_store(const std::string& uuid, const std::string* label) {
    std::string path = store_path();
    std::string text;
    StoreState state = read_label_store(path, text);
    if (state == StoreState::unreadable) return false;
    std::string ignored;
    if (label == nullptr && !stored_label(text, uuid, ignored)) return true;
    return write_label_store(path, store_with_label(text, uuid, label));
}

}  // namespace

bool is_label_file(const char* name) {
    return std::strcmp(name, label_file) == 0 || std::strcmp(name, label_temporary) == 0;
}

std::string clean_label(std::string text) {
    text.resize(utf8_cut(text, dos_label_length));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = '_';
    text.resize(dos_label_length, ' ');
    return text;
}

bool read_label(const std::string& root, std::string& label) {
    if (root.empty()) return false;
    MountedFilesystem fs = filesystem_of(root);
    std::string text, uuid;
    // The store first: a read-only stick labelled there may still carry an
    // old label file.
    if (fs.whole && read_label_store(store_path(), text) == StoreState::ok && !text.empty() &&
        filesystem_uuid(fs, uuid) && stored_label(text, uuid, label)) {
        label = clean_label(label);
        return true;
    }
    std::string line;
    if (read_label_file(root, line)) {
        label = clean_label(line);
        return true;
    }
    if (fs.whole && filesystem_own_label(fs, line)) {
        label = clean_label(line);
        return true;
    }
    return false;
}

bool write_label(const std::string& root, const std::string& label) {
    if (root.empty()) return false;
    MountedFilesystem fs = filesystem_of(root);
    std::string uuid;
    if (write_label_file(root, label)) {
        // The label file is what the next run is to find.
        if (fs.whole && filesystem_uuid(fs, uuid)) change_store(uuid, nullptr);
        return true;
    }
    // A medium that cannot take the file is labelled in the store instead.
    return fs.whole && filesystem_uuid(fs, uuid) && change_store(uuid, &label);
}

bool read_disk_uuid(const std::string& root, std::string& uuid) {
    if (root.empty()) return false;
    MountedFilesystem fs = filesystem_of(root);
    return fs.whole && filesystem_uuid(fs, uuid);
}

DiskSpace free_space_of(const std::string& root) {
    DiskSpace space;
    if (root.empty()) return space;
    struct statvfs vfs;
    if (::statvfs(root.c_str(), &vfs) != 0) return space;
    space.sectors_per_cluster = 1;
    space.bytes_per_sector = vfs.f_frsize;
    space.available_clusters = vfs.f_bavail;
    return space;
}
