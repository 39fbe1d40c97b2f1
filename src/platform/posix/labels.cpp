// A drive's volume label and free space on a POSIX host. The label is the
// one kept in the label store for the filesystem mounted at the drive's
// root, else the first line of a file in the root, else the filesystem's
// own label. A typed label goes into that file (through a temporary file
// renamed into place), or into the store where the file cannot be written;
// where neither can take it, it holds for the update alone.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_names.hpp"
#include "platform/posix/drives.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/label_store.hpp"
#include "platform/posix/labels.hpp"
#include "platform/posix/media.hpp"
#include "platform/posix/places.hpp"

namespace posix {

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
// anything but a regular file, or one that cannot be read. The name is
// examined before it is opened, since opening alone acts on a FIFO or a
// device, and the file opened is checked to be the one examined.
bool read_label_file(const std::string& root, std::string& line) {
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    struct stat named, opened;
    int fd = -1;
    if (::fstatat(dir, label_file, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode))
        fd = open_plain_at(dir, label_file, O_RDONLY | O_NOFOLLOW | O_NOCTTY);
    ::close(dir);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev &&
              opened.st_ino == named.st_ino;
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

}  // namespace

bool is_label_file(const char* name) {
    return std::strcmp(name, label_file) == 0 || std::strcmp(name, label_temporary) == 0;
}

std::string label_text_from_cp437(std::string text) {
    if (valid_utf8(text)) return text;
    // Every byte is a character of code page 437, of at most three bytes
    // in UTF-8. A host without the converter keeps the bytes as they are.
    iconv_t to_utf8 = ::iconv_open("UTF-8", "CP437");
    if (to_utf8 == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out(text.size() * 3, '\0');
    char* from = text.data();
    std::size_t left = text.size();
    char* to = out.data();
    std::size_t room = out.size();
    const bool whole = ::iconv(to_utf8, &from, &left, &to, &room) != static_cast<std::size_t>(-1) && left == 0;
    ::iconv_close(to_utf8);
    if (!whole) return text;
    out.resize(out.size() - room);
    return out;
}

std::string clean_label(std::string text) {
    text.resize(utf8_cut(text, dos_label_length));
    // Codes a terminal or a later reading would act on: below 32, and the
    // C1 codes, U+0080 to U+009F in UTF-8 (C2 80 to C2 9F) or a byte 80h
    // to 9Fh that is no part of a UTF-8 character. Each becomes one '_'.
    std::string out;
    out.reserve(dos_label_length);
    for (std::size_t i = 0; i < text.size();) {
        bool c1;
        std::size_t length = host_char_at(text, i, c1);
        if (static_cast<unsigned char>(text[i]) < 32 || c1) {
            out += '_';
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    out.resize(dos_label_length, ' ');
    return out;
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
        label = clean_label(label_text_from_cp437(line));
        return true;
    }
    return false;
}

LabelKept write_label(const std::string& root, const std::string& label) {
    if (root.empty()) return LabelKept::no_drive;
    MountedFilesystem fs = filesystem_of(root);
    std::string uuid;
    bool has_uuid = fs.whole && filesystem_uuid(fs, uuid);
    if (write_label_file(root, label)) {
        // The label file is what the next run is to find.
        if (has_uuid) change_label_store(store_path(), uuid, nullptr);
        return LabelKept::label_file;
    }
    // A medium that cannot take the file is labelled in the store instead.
    if (has_uuid && change_label_store(store_path(), uuid, &label)) return LabelKept::label_store;
    return LabelKept::this_update;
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

}  // namespace posix
