// Scratch files: guarded from before they are made until they are
// committed by a rename or removed, at any end of the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/files.hpp"
#include "platform/posix/places.hpp"
#include "platform/posix/signals.hpp"

namespace posix {

namespace {

// The life of a guarded file:
//
//   (no file) --guard the name--> guarded --create exclusively--> created
//   created --write_all, sync_and_close--> written
//   written --commit_scratch: renamed over its target--> committed (unguarded)
//   guarded / created / written --drop_scratch, an error--> removed
//   guarded / created / written --an ending signal--> removed (the handler)
//   guarded / created / written --the program's end--> removed
//                                  (remove_scratch_files, stop_host, atexit)
//
// The guard comes before the file, so that no moment has a file and no
// guard; the rename ends it with no moment between. Whoever ends the run
// removes what is still guarded: the caller on an error, the handler of an
// ending signal, remove_scratch_files at the program's end.
//
// The guarded files, each a directory held open for it and its name there
// (a heap copy): changed only while the ending signals are held back, so
// that the handler sees each whole or not at all. The directory's identity
// tells one guard from another.
struct Guard {
    volatile int dir = -1;
    char* volatile name = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
};
constexpr int guard_slots = 8;
Guard guarded[guard_slots];

// The guard of the file, or null.
Guard* guard_of(const Place& file, const struct stat& dir) {
    for (Guard& g : guarded) {
        if (g.name != nullptr && g.dev == dir.st_dev && g.ino == dir.st_ino && file.name == g.name) return &g;
    }
    return nullptr;
}

void end_guard(Guard& g) {
    char* name = g.name;
    g.name = nullptr;
    std::free(name);
    ::close(g.dir);
    g.dir = -1;
}

// Guards a file (the ending signals held back); false when no room is
// left for the guard.
bool guard(const Place& file) {
    struct stat dir;
    if (::fstat(file.dir.get(), &dir) != 0) return false;
    if (guard_of(file, dir) != nullptr) return true;
    for (Guard& g : guarded) {
        if (g.name != nullptr) continue;
        int fd = ::fcntl(file.dir.get(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return false;
        char* name = ::strdup(file.name.c_str());
        if (name == nullptr) {
            ::close(fd);
            errno = ENOMEM;
            return false;
        }
        g.dir = fd;
        g.dev = dir.st_dev;
        g.ino = dir.st_ino;
        g.name = name;
        return true;
    }
    errno = EMFILE;
    return false;
}

// Ends the guard of a file, if it has one (the signals held back); errno
// is left as it was.
void unguard(const Place& file) {
    int error = errno;
    struct stat dir;
    if (::fstat(file.dir.get(), &dir) == 0) {
        if (Guard* g = guard_of(file, dir)) end_guard(*g);
    }
    errno = error;
}

// Guards the name and removes what stood there; false (unguarded again)
// when something stays there that is not to be removed.
bool start_scratch(const Place& file) {
    if (!guard(file)) return false;
    if (remove_file(file) || errno == ENOENT) return true;
    unguard(file);
    return false;
}

// Guards the name and creates the file there exclusively, never through a
// link (what stood there removed first when `fresh`), with the ending
// signals held back throughout; -1, nothing left guarded, when it cannot.
int create_guarded(const Place& file, mode_t mode, bool fresh) {
    hold_ending_signals();
    int fd = -1;
    if (fresh ? start_scratch(file) : guard(file)) {
        fd = open_plain_at(file.dir.get(), file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0) unguard(file);
    }
    int error = errno;
    release_ending_signals();
    errno = error;
    return fd;
}

}  // namespace

int make_scratch(const Place& file, mode_t mode) { return create_guarded(file, mode, true); }

int make_unique_scratch(Place& file, mode_t mode) {
    const std::string base = file.name;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.name = base + "." + std::to_string(::getpid()) + "." + std::to_string(++counter);
        int fd = create_guarded(file, mode, false);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool link_scratch_file(const Place& from, const Place& to) {
    hold_ending_signals();
    bool started = start_scratch(to);
    int error = errno;
    release_ending_signals();
    if (!started) {
        errno = error;
        return false;
    }
    if (link_or_copy_file(from, to)) return true;
    error = errno;
    drop_scratch(to);  // not there, but no longer guarded either
    errno = error;     // why the link failed, not that nothing was there to remove
    return false;
}

bool commit_scratch(const Place& from, const Place& to) {
    // A signal between the rename and the guard's end would remove the
    // file under its new name.
    hold_ending_signals();
    bool renamed = replace_file(from, to);
    if (renamed) unguard(from);
    int error = errno;
    release_ending_signals();
    errno = error;
    return renamed;
}

bool drop_scratch(const Place& file) {
    bool removed = remove_file(file);
    hold_ending_signals();
    unguard(file);
    release_ending_signals();
    return removed;
}

bool write_into_place(int fd, const Place& temporary, const std::string& target, std::string_view text) {
    bool ok = write_all(fd, text.data(), text.size());
    if (ok) {
        ok = sync_and_close(fd);
    } else {
        ::close(fd);
    }
    Place into;
    into.name = target;
    into.dir = Descriptor(::fcntl(temporary.dir.get(), F_DUPFD_CLOEXEC, 0));
    if (ok) ok = into.dir.open() && commit_scratch(temporary, into);
    if (!ok) {
        int error = errno;
        drop_scratch(temporary);
        errno = error;
        return false;
    }
    sync_directory(temporary.dir.get(), ".");  // in place either way
    return true;
}

void remove_scratch_files() {
    hold_ending_signals();
    for (Guard& g : guarded) {
        if (g.name == nullptr) continue;
        ::unlinkat(g.dir, g.name, 0);
        end_guard(g);
    }
    release_ending_signals();
}

void remove_guarded_files() {
    for (Guard& g : guarded) {
        const char* name = g.name;
        if (name != nullptr) ::unlinkat(g.dir, name, 0);
    }
}

}  // namespace posix
