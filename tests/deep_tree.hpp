// Trees deeper than a host path may reach: made and removed through
// directory descriptors, one level at a time, with few of them open.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace deep_tree {

// A chain of `levels` folders named `name` below `base`, each holding the
// file `file` (4 bytes). False when a step fails.
inline bool make_chain(const std::string& base, const std::string& name, int levels, const std::string& file) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        int inner = -1;
        if (::mkdirat(fd, name.c_str(), 0755) == 0)
            inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = inner;
        if (fd < 0) break;
        int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (out < 0 || ::write(out, "data", 4) != 4) {
            if (out >= 0) ::close(out);
            ::close(fd);
            return false;
        }
        ::close(out);
    }
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The directory `levels` folders named `name` below base, opened one
// level at a time; -1 when a step fails.
inline int open_bottom(const std::string& base, const std::string& name, int levels) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = inner;
    }
    return fd;
}

// The bytes of the file `file` in the directory open as fd; "<missing>"
// when it cannot be opened.
inline std::string read_at(int fd, const std::string& file) {
    int in = ::openat(fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return "<missing>";
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(in);
    return bytes;
}

inline bool exists_at(int fd, const std::string& file) {
    struct stat st;
    return ::fstatat(fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes the files of the directory open as fd; the names of the
// directories in it come back.
inline std::vector<std::string> empty_of_files(int fd) {
    std::vector<std::string> folders;
    int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) return folders;
    while (struct dirent* d = ::readdir(dir)) {
        std::string n = d->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            folders.push_back(n);
        } else {
            ::unlinkat(fd, n.c_str(), 0);
        }
    }
    ::closedir(dir);
    return folders;
}

// Removes base/name and everything below it, however deep: each folder's
// subfolders are moved up beside it before it goes.
inline void remove_tree(const std::string& base, const std::string& name) {
    int top = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return;
    std::vector<std::string> pending{name};
    int moved = 0;
    while (!pending.empty()) {
        std::string here = pending.back();
        pending.pop_back();
        int fd = ::openat(top, here.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::unlinkat(top, here.c_str(), 0);
            continue;
        }
        for (const std::string& folder : empty_of_files(fd)) {
            std::string up = ".removing-" + std::to_string(moved++);
            if (::renameat(fd, folder.c_str(), top, up.c_str()) == 0) pending.push_back(up);
        }
        ::close(fd);
        ::unlinkat(top, here.c_str(), AT_REMOVEDIR);
    }
    ::close(top);
}

// Removes base/name at the end of a test.
struct Removal {
    std::string base, name;
    ~Removal() { remove_tree(base, name); }
};

// A directory descriptor closed at the end of a test.
struct Held {
    int fd;
    ~Held() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace deep_tree
