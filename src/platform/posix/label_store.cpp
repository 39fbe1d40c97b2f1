// The label store: labels typed for filesystems that cannot hold a label
// file (read-only media, full ones, root folders the user may not write),
// one line per filesystem: its UUID, a blank and the label's 11 characters.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/drives.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/label_store.hpp"
#include "platform/posix/places.hpp"

namespace posix {

namespace {

// Makes every missing folder of path (an absolute path), the last with
// mode 0700; false when one cannot be made.
bool make_folders(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each line of the store's text, without its LF, with the UUID it names.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        std::size_t blank = line.find(' ');
        std::string_view uuid = line.substr(0, blank);
        std::string_view label = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        visit(line, uuid, label);
        at = end + 1;
    }
}

}  // namespace

std::string label_store_path(const char* state_home, const std::string& home) {
    std::string base =
        state_home != nullptr && state_home[0] == '/' ? std::string(state_home) : join_host(home, ".local/state");
    return join_host(base, "quarv/labels");
}

StoreState read_label_store(const std::string& path, std::string& text) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? StoreState::missing : StoreState::unreadable;
    bool ok = is_regular_fd(fd);
    char buffer[4096];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) text.clear();
    return ok ? StoreState::ok : StoreState::unreadable;
}

bool stored_label(std::string_view text, std::string_view uuid, std::string& label) {
    bool found = false;
    for_each_line(text, [&](std::string_view, std::string_view line_uuid, std::string_view line_label) {
        if (!found && line_uuid == uuid) {
            label.assign(line_label);
            found = true;
        }
    });
    return found;
}

std::string store_with_label(std::string_view text, std::string_view uuid, const std::string* label) {
    std::string out;
    out.reserve(text.size() + uuid.size() + 13);
    bool placed = label == nullptr;
    for_each_line(text, [&](std::string_view line, std::string_view line_uuid, std::string_view) {
        if (line_uuid != uuid) {
            out.append(line);
            out += '\n';
        } else if (!placed) {
            // Given again: the new label takes the old line's place.
            out.append(uuid);
            out += ' ';
            out += *label;
            out += '\n';
            placed = true;
        }
    });
    if (!placed) {
        out.append(uuid);
        out += ' ';
        out += *label;
        out += '\n';
    }
    return out;
}

bool write_label_store(const std::string& path, const std::string& text) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    std::string folder = path.substr(0, slash);
    if (!make_folders(folder)) return false;
    // A name of its own, created exclusively: never a file another run is
    // writing, never through a link; a scratch file, gone again if a
    // signal ends the run meanwhile.
    Place temporary;
    if (!folder_place(path, temporary)) return false;
    const std::string name = temporary.name;
    int fd = make_unique_scratch(temporary, 0600);
    if (fd < 0) return false;
    return write_into_place(fd, temporary, name, text);
}

bool change_label_store(const std::string& path, std::string_view uuid, const std::string* label) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    std::string folder = path.substr(0, slash);
    if (label != nullptr && !make_folders(folder)) return false;
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Nothing to drop from a store never made.
    if (dir < 0) return label == nullptr && errno == ENOENT;
    // One run at a time rewrites the store, each from the store as the
    // run before it left it: two runs labelling media at once both keep
    // their labels.
    int locked;
    do {
        locked = ::flock(dir, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    bool ok = locked == 0;
    std::string text, ignored;
    if (ok && read_label_store(path, text) == StoreState::unreadable) ok = false;
    if (ok && (label != nullptr || stored_label(text, uuid, ignored)))
        ok = write_label_store(path, store_with_label(text, uuid, label));
    ::close(dir);  // and with it the lock
    return ok;
}

}  // namespace posix
