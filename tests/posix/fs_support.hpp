// Helpers for the drive and file tests (beside the shared support.hpp): a
// folder made with its mode, a POSIX DOS on chosen drives, its listings,
// and a way to run a check as an unprivileged user (the tests may run as
// root).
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

#include "platform/posix/posix.hpp"
#include "support.hpp"

namespace fs_test {

using namespace posix;

inline void make_dir(const std::string& path, mode_t mode = 0755) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ::chmod(path.c_str(), mode);
}

// A POSIX DOS with the given letters mapped (C: too, so that the home
// directory is never touched), current drive as the start-up rule says.
inline std::unique_ptr<Dos> dos_on(const std::map<char, std::string>& drives) {
    HostSettings settings;
    for (const auto& [letter, path] : drives) settings.drive_path[letter - 'A'] = path;
    settings.memory_given = true;
    settings.memory = dos_memory;
    return make_posix_dos(settings);
}

// The writer of a new file (create_file), or of a scratch file with the
// rights of model's file (create_scratch); null when it cannot be made.
inline std::unique_ptr<TextWriter> created(Dos& d, const std::string& path) {
    std::unique_ptr<TextWriter> writer;
    d.create_file(path, writer);
    return writer;
}
inline std::unique_ptr<TextWriter> scratch(Dos& d, const std::string& path, const TextReader* model = nullptr) {
    std::unique_ptr<TextWriter> writer;
    d.create_scratch(path, model, writer);
    return writer;
}

// Every entry the host lists, however it hands them out.
inline std::vector<DirEntry> entries_of(FindBlock& block) {
    if (!block.produce) return block.entries;
    std::vector<DirEntry> out(block.count);
    for (std::size_t i = 0; i < block.count; ++i) block.produce(i, out[i]);
    return out;
}

inline std::vector<DirEntry> listing(Dos& d) {
    FindBlock block;
    EXPECT_TRUE(d.list_directory(block));
    return entries_of(block);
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
