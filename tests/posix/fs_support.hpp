// Helpers for the drive and file tests: a fresh host directory tree per
// test, small file helpers, a POSIX DOS on chosen drives, and a way to run
// a check as an unprivileged user (the tests may run as root).
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix.hpp"

namespace fs_test {

inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// A fresh directory that everyone may enter, removed with all in it.
class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/quarv-fs-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) std::abort();
        path_ = made;
        ::chmod(path_.c_str(), 0755);
    }
    ~TempTree() { ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void make_dir(const std::string& path, mode_t mode = 0755) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ::chmod(path.c_str(), mode);
}

inline void put(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string slurp(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline void set_mtime(const std::string& path, long long seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A POSIX DOS with the given letters mapped (C: too, so that the home
// directory is never touched), current drive as the start-up rule says.
inline std::unique_ptr<Dos> dos_on(const std::map<char, std::string>& drives) {
    HostSettings settings;
    for (const auto& [letter, path] : drives) settings.drive_path[letter - 'A'] = path;
    settings.memory_given = true;
    settings.memory = memory_ceiling;
    return make_posix_dos(settings);
}

inline std::vector<DirEntry> listing(Dos& d) {
    FindBlock block;
    EXPECT_TRUE(d.list_directory(block));
    return block.entries;
}

inline std::map<std::string, DirEntry> listing_by_name(Dos& d) {
    std::map<std::string, DirEntry> out;
    for (const DirEntry& e : listing(d)) out[e.name] = e;
    return out;
}

inline std::vector<std::string> names(Dos& d) {
    std::vector<std::string> out;
    for (const DirEntry& e : listing(d)) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::uint16_t packed_date(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

inline std::uint16_t packed_time(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Runs check in a forked child as the user 'nobody' when the tests run
// as root; returns the child's exit status (what check returned).
inline int as_unprivileged(const std::function<int()>& check) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        }
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs check in a forked child as it stands.
inline int in_child(const std::function<int()>& check) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(check());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace fs_test
