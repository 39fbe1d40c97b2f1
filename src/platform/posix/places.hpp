// Directory descriptors and the places of files: a file as the file
// operations take it, relative to a held directory (resolve.cpp).
#pragma once

#include <fcntl.h>

#include <string>

namespace posix {

// How every directory of a drive is opened to be listed and searched.
inline constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A directory descriptor owned by one component of a path.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// A file as the file operations take it: the directory that holds (or
// would hold) it, held open, and its host name there ("." for a drive's
// root itself). Each operation is made relative to the directory, so no
// host limit on the length of a path limits where a file may be.
struct Place {
    Descriptor dir;
    std::string name;
};

}  // namespace posix
