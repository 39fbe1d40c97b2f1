// Files' contents read whole by the reader threads, each in large blocks
// through SHA-256, the largest files first so that no long file is left to
// be read alone at the end. The program's own thread waits meanwhile and
// shows on the console how far the reading is.
#include "platform/posix/contents.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/posix/posix.hpp"
#include "platform/posix/read_ahead.hpp"
#include "platform/posix/tables.hpp"

namespace posix {

namespace {

// Each reader's block: large enough that a read costs little beside the
// hashing, small enough for a thread's cache.
constexpr std::size_t block_bytes = 1 << 20;

int open_flags(bool no_atime) {
    return O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (no_atime ? O_NOATIME : 0);
}

// The file below root_fd, through no link at any step and never out of it.
// Where the kernel cannot, each directory is opened in turn.
int open_below(int root_fd, const std::string& path, bool no_atime) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(open_flags(no_atime));
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != ENOSYS && errno != E2BIG)) return fd;
    int dir = root_fd;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) break;
        std::string name = path.substr(at, end - at);
        int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir != root_fd) ::close(dir);
        if (next < 0) return -1;
        dir = next;
        at = end + 1;
    }
    fd = ::openat(dir, path.c_str() + at, open_flags(no_atime));
    const int error = errno;
    if (dir != root_fd) ::close(dir);
    errno = error;
    return fd;
}

bool as_walk_saw(const struct stat& st, const ContentFile& file) {
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == file.size &&
           time_ns(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) == file.modified_ns;
}

ContentRead unreadable(int error) {
    ContentRead r;
    r.outcome = ContentRead::unreadable;
    r.why = Status{error != 0 ? error : EIO};
    return r;
}

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

// The whole reading's state, shared by its threads.
struct Reading {
    int root_fd = -1;
    const std::vector<ContentFile>* files = nullptr;
    std::vector<ContentRead>* results = nullptr;
    std::vector<std::size_t> order;  // largest first
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;

    // Takes files one after another until none is left.
    void read_files() {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[block_bytes]);
        for (std::size_t i = next++; i < order.size(); i = next++) {
            const std::size_t at = order[i];
            (*results)[at] = buffer ? read_file_contents(root_fd, (*files)[at], buffer.get(), block_bytes, done)
                                    : unreadable(ENOMEM);
        }
    }
};

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ContentRead read_file_contents(int root_fd, const ContentFile& file, char* buffer, std::size_t buffer_size,
                               std::atomic<std::uint64_t>& done, const std::function<void()>& after_block) {
    const std::string path(file.host_path);
    int fd = open_below(root_fd, path, true);
    // O_NOATIME is for the file's owner (or a capable process) only.
    if (fd < 0 && errno == EPERM) fd = open_below(root_fd, path, false);
    if (fd < 0) return unreadable(errno);
    struct stat st {};
    ContentRead r;
    auto finish = [&](ContentRead result) {
        ::close(fd);
        return result;
    };
    if (::fstat(fd, &st) != 0) return finish(unreadable(errno));
    if (!as_walk_saw(st, file)) {
        r.outcome = ContentRead::changed;
        return finish(r);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    DigestContext digest;
    if (digest.ctx == nullptr || EVP_DigestInit_ex(digest.ctx, EVP_sha256(), nullptr) != 1)
        return finish(unreadable(ENOMEM));
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, buffer_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return finish(unreadable(errno));
        if (n == 0) break;
        EVP_DigestUpdate(digest.ctx, buffer, static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
        done += static_cast<std::uint64_t>(n);
        if (after_block) after_block();
    }
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.ctx, r.digest.data(), &length);
    if (::fstat(fd, &st) != 0) return finish(unreadable(errno));
    r.outcome = as_walk_saw(st, file) && total == file.size ? ContentRead::read : ContentRead::changed;
    return finish(r);
}

void read_all_contents(const std::string& root, const std::vector<ContentFile>& files,
                       std::vector<ContentRead>& results) {
    results.assign(files.size(), ContentRead{});
    if (files.empty()) return;
    Reading reading;
    reading.root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading.root_fd < 0) {
        std::fill(results.begin(), results.end(), unreadable(errno));
        return;
    }
    reading.files = &files;
    reading.results = &results;
    reading.order.resize(files.size());
    std::iota(reading.order.begin(), reading.order.end(), std::size_t{0});
    std::stable_sort(reading.order.begin(), reading.order.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
    std::uint64_t total = 0;
    for (const ContentFile& f : files) total += f.size;

    const std::size_t wanted = std::min(reader_threads(), files.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            {
                std::lock_guard<std::mutex> lock(reading.mutex);
                ++reading.running;
            }
            threads.emplace_back([&reading] {
                block_signals_in_this_thread();
                reading.read_files();
                std::lock_guard<std::mutex> lock(reading.mutex);
                --reading.running;
                reading.finished.notify_all();
            });
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(reading.mutex);
            --reading.running;
            break;
        }
    }
    if (threads.empty()) {
        reading.read_files();  // no thread to be had: read here
    } else {
        // This thread shows how far the readers are while they read.
        const long long started = steady_ms();
        std::unique_lock<std::mutex> lock(reading.mutex);
        while (reading.running > 0) {
            reading.finished.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            console_contents_progress(reading.done.load(), total, steady_ms() - started);
            lock.lock();
        }
    }
    for (std::thread& t : threads) t.join();
    ::close(reading.root_fd);
}

}  // namespace posix
