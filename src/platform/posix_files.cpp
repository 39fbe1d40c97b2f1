// Durable file I/O on a POSIX host: text streams over descriptors, whole
// writes, sync before close, and the renames, links and copies behind the
// catalogue's replacement. Every open refuses to wait on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/posix_fs.hpp"

namespace {

class FdReader : public TextReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    ~FdReader() override { ::close(fd_); }
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;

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
    bool sink(const char* data, std::size_t size) override { return write_all(fd_, data, size); }
    bool finish() override {
        if (fd_ < 0) return false;
        int fd = fd_;
        fd_ = -1;
        return sync_and_close(fd);
    }

private:
    int fd_;
};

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
    int fd = open_plain(host, O_RDONLY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? OpenResult::missing : OpenResult::unreadable;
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
    reader = std::make_unique<FdReader>(fd);
    return OpenResult::ok;
}

std::unique_ptr<TextWriter> create_text(const std::string& host) {
    int fd = open_plain(host, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return nullptr;
    if (!is_regular_fd(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FdWriter>(fd);
}

bool replace_file(const std::string& from, const std::string& to) {
    // A file put in another's place keeps that one's access rights, so
    // a catalogue the user keeps private stays private.
    struct stat target;
    if (::stat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode)) ::chmod(from.c_str(), target.st_mode & 07777);
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool link_or_copy_file(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    switch (errno) {
        case EPERM: case EXDEV: case EMLINK: case EOPNOTSUPP: case ENOSYS:
            break;  // links refused here: copy instead
        default:
            return false;
    }
    int in = open_plain(from, O_RDONLY);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    int out = open_plain(to, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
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
