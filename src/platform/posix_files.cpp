// Durable file I/O on a POSIX host: text streams over descriptors, whole
// writes, sync before close, locks, the renames, links and copies behind
// the catalogue's replacement, and the files removed on an ending signal.
// Every open refuses to wait on a FIFO and to follow a link at the name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix_fs.hpp"

namespace {

class FdReader : public TextReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    ~FdReader() override { ::close(fd_); }
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;
    int fd() const { return fd_; }

protected:
    long fill(char* buf, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, buf, size);
            if (n >= 0) return static_cast<long>(n);
            if (errno != EINTR) return -1;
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
    bool sink(const char* data, std::size_t size) override {
        if (!write_all(fd_, data, size)) return false;
#ifdef SYNC_FILE_RANGE_WRITE
        // The disk starts on each block while the next is made, so the
        // sync at the end has less left to wait for. Only a start: what it
        // cannot do, the sync reports.
        ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
        written_ += size;
        return true;
    }
    bool finish() override {
        if (fd_ < 0) return false;
        int fd = fd_;
        fd_ = -1;
        return sync_and_close(fd);
    }

private:
    int fd_;
    std::uint64_t written_ = 0;  // bytes written so far: where the next block starts
};

// Whether the open file is still the one the name holds.
bool name_holds(int fd, const std::string& host) {
    struct stat open_file, named;
    return ::fstat(fd, &open_file) == 0 && ::lstat(host.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// A regular file with a readable first block, opened for reading.
OpenResult open_text_fd(const std::string& host, int& fd) {
    fd = open_plain(host, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        int error = errno;
        struct stat st;
        if (error == ELOOP && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return OpenResult::link;
        return error == ENOENT || error == ENOTDIR ? OpenResult::missing : OpenResult::unreadable;
    }
    // A directory, a device or a file whose first block fails to read
    // is there, but no text to read.
    char probe;
    ssize_t n;
    do {
        n = ::pread(fd, &probe, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (!is_regular_fd(fd) || n < 0) {
        ::close(fd);
        return OpenResult::unreadable;
    }
    return OpenResult::ok;
}

// Gives a file its access rights from another open file.
void copy_rights(int from, int to) {
    struct stat st;
    // A failure leaves the file as private as it was made.
    if (::fstat(from, &st) == 0) ::fchmod(to, st.st_mode & 07777);
}

// Host paths of the guarded files: heap copies, published whole or not at
// all, changed only while the ending signals are held back.
constexpr int guard_slots = 8;
char* volatile guarded[guard_slots];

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

int open_plain(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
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

OpenResult open_text(const std::string& host, std::unique_ptr<TextReader>& reader) {
    int fd;
    OpenResult result = open_text_fd(host, fd);
    if (result == OpenResult::ok) reader = std::make_unique<FdReader>(fd);
    return result;
}

OpenResult open_locked_text(const std::string& host, std::unique_ptr<TextReader>& reader, bool wait) {
    for (;;) {
        int fd;
        OpenResult result = open_text_fd(host, fd);
        if (result != OpenResult::ok) return result;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (locked != 0 && errno == EINTR);
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return OpenResult::busy;
        }
        // A filesystem without locks is read unlocked. A file that was
        // replaced while this run waited is not the catalogue any more:
        // the one its name holds now is locked in its place.
        if (locked != 0 || name_holds(fd, host)) {
            reader = std::make_unique<FdReader>(fd);
            return OpenResult::ok;
        }
        ::close(fd);
    }
}

int descriptor_of(const TextReader* reader) {
    const FdReader* ours = dynamic_cast<const FdReader*>(reader);
    return ours ? ours->fd() : -1;
}

std::unique_ptr<TextWriter> create_text(const std::string& host, int rights_fd) {
    int fd = open_plain(host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, rights_fd >= 0 ? 0600 : 0666);
    if (fd < 0) return nullptr;
    if (rights_fd >= 0) copy_rights(rights_fd, fd);
    return std::make_unique<FdWriter>(fd);
}

bool replace_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // Two names of one file are both left by rename: a temporary name that
    // is already the backup's file (from a run killed between its renames)
    // would stay beside it.
    struct stat left, target;
    if (::lstat(from.c_str(), &left) == 0 && ::lstat(to.c_str(), &target) == 0 && left.st_dev == target.st_dev &&
        left.st_ino == target.st_ino)
        return ::unlink(from.c_str()) == 0;
    return true;
}

bool link_or_copy_file(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    switch (errno) {
        case EPERM: case EXDEV: case EMLINK: case EOPNOTSUPP: case ENOSYS:
            break;  // links refused here: copy instead
        default:
            return false;
    }
    int in = open_plain(from, O_RDONLY | O_NOFOLLOW);
    if (in < 0) return false;
    if (!is_regular_fd(in)) {
        ::close(in);
        return false;
    }
    int out = open_plain(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    copy_rights(in, out);
    bool ok = copy_into(in, out);
    ::close(in);
    if (ok) {
        ok = sync_and_close(out);
    } else {
        ::close(out);
    }
    if (!ok) ::unlink(to.c_str());
    return ok;
}

bool write_into_place(int fd, const std::string& temporary, const std::string& target, std::string_view text) {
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
    std::size_t slash = target.rfind('/');
    sync_directory(slash == 0 ? "/" : target.substr(0, slash));  // in place either way
    return true;
}

bool sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return sync_and_close(fd);
}

bool guard_host_file(const std::string& host) {
    for (char* volatile& slot : guarded) {
        if (slot != nullptr && host == slot) return true;
    }
    for (char* volatile& slot : guarded) {
        if (slot == nullptr) {
            slot = ::strdup(host.c_str());
            return slot != nullptr;
        }
    }
    return false;
}

void end_host_guard(const std::string& host) {
    for (char* volatile& slot : guarded) {
        if (slot != nullptr && host == slot) {
            char* path = slot;
            slot = nullptr;
            std::free(path);
        }
    }
}

void remove_guarded_files() {
    for (char* volatile& slot : guarded) {
        const char* path = slot;
        if (path != nullptr) ::unlink(path);
    }
}
