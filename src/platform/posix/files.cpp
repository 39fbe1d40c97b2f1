// Durable file I/O on a POSIX host: text streams over descriptors, whole
// writes, sync before close, locks, the renames, links and copies behind
// the catalogue's replacement (scratch files: scratch.cpp).
// Every open refuses to wait on a FIFO and to follow a link at the name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/files.hpp"
#include "platform/posix/places.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/tables.hpp"

namespace posix {

namespace {

class FdReader : public TextReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    ~FdReader() override { ::close(fd_); }
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;
    int fd() const { return fd_; }
    bool version(FileVersion& v) const override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return false;
        v.device = static_cast<std::uint64_t>(st.st_dev);
        v.inode = static_cast<std::uint64_t>(st.st_ino);
        v.size = static_cast<std::uint64_t>(st.st_size);
        v.modified_ns = time_ns(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        v.changed_ns = time_ns(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        return true;
    }
    long read_at(std::uint64_t offset, char* buf, std::size_t size) override {
        for (;;) {
            ssize_t n = ::pread(fd_, buf, size, static_cast<off_t>(offset));
            if (n >= 0) return static_cast<long>(n);
            if (errno != EINTR) return -errno;
        }
    }

protected:
    long fill(char* buf, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, buf, size);
            if (n >= 0) return static_cast<long>(n);
            if (errno != EINTR) return -errno;
        }
    }

private:
    int fd_;
};

class FdWriter : public TextWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    ~FdWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

protected:
    Status sink(const char* data, std::size_t size) override {
        if (!write_all(fd_, data, size)) return failure();
#ifdef SYNC_FILE_RANGE_WRITE
        // The disk starts on each block while the next is made, so the
        // sync at the end has less left to wait for. Only a start: what it
        // cannot do, the sync reports.
        ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
        written_ += size;
        return Status{};
    }
    Status finish() override {
        if (fd_ < 0) return Status{EBADF};
        int fd = fd_;
        fd_ = -1;
        return sync_and_close(fd) ? Status{} : failure();
    }

private:
    int fd_;
    std::uint64_t written_ = 0;  // bytes written so far: where the next block starts
};

// What the name holds, never through a link.
bool stat_name(const Place& file, struct stat& st) {
    return ::fstatat(file.dir.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the open file is still the one the name holds.
bool name_holds(int fd, const Place& file) {
    struct stat open_file, named;
    return ::fstat(fd, &open_file) == 0 && stat_name(file, named) && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// A regular file with a readable first block, opened for reading.
Status open_text_fd(const Place& file, int& fd) {
    fd = open_plain_at(file.dir.get(), file.name, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        int error = errno;
        struct stat st;
        // A name that is no link but gives ELOOP all the same is unreadable.
        if (error == ELOOP && !(stat_name(file, st) && S_ISLNK(st.st_mode))) error = EIO;
        return Status{error == ENOTDIR ? ENOENT : error};
    }
    // A directory, a device or a file whose first block fails to read
    // is there, but no text to read.
    int error = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        char probe;
        ssize_t n;
        do {
            n = ::pread(fd, &probe, 1, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return Status{error};
    }
    return Status{};
}

// Gives a new file the access rights of another open file: its owner and
// group where the process may set them, its permission bits (never
// set-user-ID, set-group-ID or sticky) and its POSIX access ACL. What
// cannot be given leaves the file as private as it was made.
void copy_rights(int from, int to) {
    struct stat st;
    if (::fstat(from, &st) != 0) return;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(to, st.st_uid, st.st_gid) != 0) {
        // Not the owner, but the group may still be one of the user's.
        (void)::fchown(to, static_cast<uid_t>(-1), st.st_gid);
    }
    ::fchmod(to, st.st_mode & 0777);
    static const char acl[] = "system.posix_acl_access";
    ssize_t size = ::fgetxattr(from, acl, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> value(static_cast<std::size_t>(size));
    size = ::fgetxattr(from, acl, value.data(), value.size());
    if (size > 0) (void)::fsetxattr(to, acl, value.data(), static_cast<std::size_t>(size), 0);
}

// Copies an open file into a new one.
bool copy_into(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sync_and_close(int fd) {
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

int open_plain_at(int dir, const std::string& name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool is_regular_fd(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

Status open_text(const Place& file, std::unique_ptr<TextReader>& reader) {
    int fd;
    Status result = open_text_fd(file, fd);
    if (result) reader = std::make_unique<FdReader>(fd);
    return result;
}

Status open_locked_text(const Place& file, std::unique_ptr<TextReader>& reader, bool wait) {
    for (;;) {
        int fd;
        Status result = open_text_fd(file, fd);
        if (!result) return result;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (locked != 0 && errno == EINTR);
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return Status{EWOULDBLOCK};
        }
        // A filesystem without locks is read unlocked. A file that was
        // replaced while this run waited is not the catalogue any more:
        // the one its name holds now is locked in its place.
        if (locked != 0 || name_holds(fd, file)) {
            reader = std::make_unique<FdReader>(fd);
            return Status{};
        }
        ::close(fd);
    }
}

int descriptor_of(const TextReader* reader) {
    const FdReader* ours = dynamic_cast<const FdReader*>(reader);
    return ours ? ours->fd() : -1;
}

Status create_text(const Place& file, std::unique_ptr<TextWriter>& writer) {
    int fd = open_plain_at(file.dir.get(), file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return failure();
    writer = std::make_unique<FdWriter>(fd);
    return Status{};
}

bool remove_file(const Place& file) { return ::unlinkat(file.dir.get(), file.name.c_str(), 0) == 0; }

bool replace_file(const Place& from, const Place& to) {
    if (::renameat(from.dir.get(), from.name.c_str(), to.dir.get(), to.name.c_str()) != 0) return false;
    // Two names of one file are both left by rename: a temporary name that
    // is already the backup's file (from a run killed between its renames)
    // would stay beside it.
    struct stat left, target;
    if (stat_name(from, left) && stat_name(to, target) && left.st_dev == target.st_dev && left.st_ino == target.st_ino)
        return remove_file(from);
    return true;
}

bool link_or_copy_file(const Place& from, const Place& to) {
    if (::linkat(from.dir.get(), from.name.c_str(), to.dir.get(), to.name.c_str(), 0) == 0) return true;
    switch (errno) {
    case EPERM:
    case EXDEV:
    case EMLINK:
    case EOPNOTSUPP:
    case ENOSYS: break;  // links refused here: copy instead
    default: return false;
    }
    int in = open_plain_at(from.dir.get(), from.name, O_RDONLY | O_NOFOLLOW);
    if (in < 0) return false;
    if (!is_regular_fd(in)) {
        ::close(in);
        errno = EINVAL;
        return false;
    }
    int out = open_plain_at(to.dir.get(), to.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (out < 0) {
        int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    copy_rights(in, out);
    bool ok = copy_into(in, out);
    int error = errno;
    ::close(in);
    if (ok) {
        ok = sync_and_close(out);
        error = errno;
    } else {
        ::close(out);
    }
    if (!ok) {
        remove_file(to);
        errno = error;
    }
    return ok;
}

bool sync_directory(int at, const std::string& dir) {
    int fd = ::openat(at, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return sync_and_close(fd);
}

bool folder_place(const std::string& path, Place& place) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        errno = EINVAL;
        return false;
    }
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    place.dir = Descriptor(fd);
    place.name = path.substr(slash + 1);
    return true;
}

Status create_scratch_text(const Place& file, int rights_fd, std::unique_ptr<TextWriter>& writer) {
    // Never more open than the file whose rights it takes, even while it
    // is made.
    int fd = make_scratch(file, rights_fd >= 0 ? 0600 : 0666);
    if (fd < 0) return failure();
    if (rights_fd >= 0) copy_rights(rights_fd, fd);
    writer = std::make_unique<FdWriter>(fd);
    return Status{};
}

}  // namespace posix
