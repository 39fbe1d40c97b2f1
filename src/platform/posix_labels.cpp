// A drive's volume label and free space on a POSIX host. The label is the
// first line of a file in the drive's root, written through a temporary
// file renamed into place; a filesystem's own label is the fallback seam.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_fs.hpp"

namespace {

constexpr const char* label_file = ".quarv-label";
constexpr const char* label_temporary = ".quarv-label.new";

// The label of a filesystem whose mount point is the drive's root.
// Not read on this host yet: no such label.
bool filesystem_label(const std::string& root, std::string& label) {
    (void)root;
    (void)label;
    return false;
}

}  // namespace

bool is_label_file(const char* name) {
    return std::strcmp(name, label_file) == 0 || std::strcmp(name, label_temporary) == 0;
}

std::string clean_label(std::string text) {
    if (text.size() > dos_label_length) text.resize(dos_label_length);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = '_';
    text.resize(dos_label_length, ' ');
    return text;
}

bool read_label(const std::string& root, std::string& label) {
    if (root.empty()) return false;
    std::string path = join_host(root, label_file);
    int fd = open_plain(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return filesystem_label(root, label);
        return false;  // there, but unreadable: no label
    }
    bool ok = is_regular_fd(fd);
    std::string line;
    char buf[256];
    // Enough to hold a whole label and tell a longer line from it.
    while (ok && line.size() <= dos_label_length && line.find('\n') == std::string::npos) {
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
    label = clean_label(line);
    return true;
}

bool write_label(const std::string& root, const std::string& label) {
    if (root.empty()) return false;
    std::string temporary = join_host(root, label_temporary);
    std::string target = join_host(root, label_file);
    ::unlink(temporary.c_str());
    int fd = open_plain(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    std::string text = label + "\n";
    bool ok = write_all(fd, text.data(), text.size());
    if (ok) {
        ok = sync_and_close(fd);
    } else {
        ::close(fd);
    }
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // the label is in place either way
        ::close(dir);
    }
    return true;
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
