// Directories read ahead of a walk. The walk itself stays one thread that
// enters directories in its own order and settles their names; while it
// works, a few reader threads list the directories it will enter next (the
// listing and the examination of every entry: the part that waits on the
// kernel), in the order it will enter them, each reader going on to the
// subdirectories of what it read. Each listing is checked at use against
// the directory the walk opened, and anything that went wrong ahead is read
// again by the walk itself, so what a walk finds never depends on them.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/posix/read_ahead.hpp"
#include "platform/posix/tables.hpp"

namespace posix {

std::size_t reader_threads() {
    static const std::size_t count = [] {
        constexpr std::size_t most = 8;
        if (const char* forced = std::getenv("QUARV_WALK_THREADS")) {
            char* end = nullptr;
            unsigned long n = std::strtoul(forced, &end, 10);
            if (end != forced && *end == '\0' && n >= 1) return std::min<std::size_t>(n, 64);
        }
        std::size_t cores = std::thread::hardware_concurrency();
        return std::clamp<std::size_t>(cores, 1, most);
    }();
    return count;
}

void block_signals_in_this_thread() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

namespace {

// Listings read ahead and not yet taken: at most this many, and this many
// entries in all (the next one is read whatever its size), so that memory
// stays near what the walk holds anyway.
constexpr std::size_t most_ahead = 256;
constexpr std::size_t most_entries_ahead = 1 << 17;

// A descriptor of a directory whose subdirectories wait to be read, held
// while any of them waits.
struct Parent {
    int fd;
    Medium medium;  // how its drive's entries are named and dated
    Parent(int f, const Medium& m) : fd(f), medium(m) {}
    ~Parent() { ::close(fd); }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
};

// A subdirectory: the identity of its directory and its host name there.
struct Key {
    dev_t dev;
    ino_t ino;
    std::string name;
    bool operator<(const Key& other) const {
        return std::tie(dev, ino, name) < std::tie(other.dev, other.ino, other.name);
    }
};

enum class State { waiting, reading, read };

// The walk's order: the place, then (for places cut at deepest_place) the
// order in which they were found.
using Order = std::pair<ReadPlace, std::uint64_t>;

struct Slot {
    State state = State::waiting;
    Order order;                     // where a walk enters it
    std::shared_ptr<Parent> parent;  // while waiting or being read
    std::shared_ptr<Table> table;    // once read; null when it could not be
    timespec started{};              // when its reading began, by the clock that stamps changes
};

std::atomic<ReaderPause> reader_pause{nullptr};

constexpr long long nanoseconds_per_second = 1000000000;

// Whether a listing of a directory whose signature was s when its reading
// began at `started` would be told from the directory changed since by
// its times alone. A change is stamped with the coarse clock, cut to the
// filesystem's time step: once a time lies a whole step before the
// reading began, no later change can give it again. The step cannot be
// asked for, so it is taken at its coarsest: 10 ms for a time with a
// part of a second (exFAT's), else 2 s (FAT's; ext2 and ext4 with small
// inodes keep whole seconds). Both times must lie that far back: FAT
// keeps its creation time where others keep the change time.
bool shows_later_changes(const Signature& s, const timespec& started) {
    const long long begun = static_cast<long long>(started.tv_sec) * nanoseconds_per_second + started.tv_nsec;
    auto settled = [begun](long long sec, long long nsec) {
        const long long step = nsec != 0 ? nanoseconds_per_second / 100 : 2 * nanoseconds_per_second;
        long long floor = begun / step * step;
        if (floor > begun) floor -= step;  // (before 1970)
        return sec * nanoseconds_per_second + nsec < floor;
    };
    return settled(s.mtime_sec, s.mtime_nsec) && settled(s.ctime_sec, s.ctime_nsec);
}

class Readers {
public:
    ~Readers() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ending_ = true;
        }
        more_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void add(int dir_fd, dev_t dev, ino_t ino, const ReadPlace& place, const Table& table, const Medium& medium) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (parents_ >= most_parents() || !has_new_subdirectory(dev, ino, table)) return;
        int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return;
        std::size_t added = queue(std::make_shared<Parent>(fd, medium), dev, ino, place, table);
        start_threads();
        const std::size_t wake = std::min(added, idle_);
        lock.unlock();
        for (std::size_t i = 0; i < wake; ++i) more_.notify_one();
    }

    std::shared_ptr<Table> take(const Key& key, ReadPlace& place, timespec& started) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = slots_.find(key);
        if (it == slots_.end()) return nullptr;
        place = it->second.order.first;
        // What lies before it in the walk's order is never entered now.
        drop_before(it->second.order);
        if (it->second.state == State::waiting) {
            // Not begun: read by the walk now.
            forget_waiting(it);
            return nullptr;
        }
        // Under way: read by the walk too, rather than waited for (down a
        // chain of folders the readers can be no more than one ahead, and
        // a wait for each would cost more than the read); what the reader
        // finds is given up once the walk has passed it.
        if (it->second.state == State::reading) return nullptr;
        const bool was_full = !room_ahead();
        std::shared_ptr<Table> table = std::move(it->second.table);
        started = it->second.started;
        forget_read(it);
        const bool wake = was_full && idle_ > 0 && !queue_.empty();
        lock.unlock();
        if (wake) more_.notify_one();
        return table;
    }

    void stop() {
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.clear();
        waiting_ = true;
        done_.wait(lock, [&] { return reading_ == 0; });
        waiting_ = false;
        slots_.clear();
        read_.clear();
        held_.clear();
        parents_ = 0;
        entries_ahead_ = 0;
    }

private:
    // Descriptors the readers may hold: few beside the walk's own, and
    // none where the process may open only a few.
    static std::size_t most_parents() {
        static const std::size_t most = [] {
            struct rlimit limit {};
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::size_t{0};
            if (limit.rlim_cur == RLIM_INFINITY) return std::size_t{64};
            if (limit.rlim_cur < 512) return std::size_t{0};
            return std::min<std::size_t>(64, (limit.rlim_cur - 256) / 4);
        }();
        return most;
    }

    bool has_new_subdirectory(dev_t dev, ino_t ino, const Table& table) {
        Key key{dev, ino, {}};
        for (const Entry& e : table.entries) {
            if (!(e.attribute & attr_directory)) continue;
            key.name = table.host(e);
            if (slots_.find(key) == slots_.end()) return true;
        }
        return false;
    }

    // Queues the subdirectories of parent, listed as table; how many were
    // new. Each is placed after its directory, by its place in the table.
    std::size_t queue(const std::shared_ptr<Parent>& parent, dev_t dev, ino_t ino, const ReadPlace& place,
                      const Table& table) {
        std::size_t added = 0;
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            if (!(table.entries[i].attribute & attr_directory)) continue;
            auto [it, fresh] = slots_.try_emplace(Key{dev, ino, table.host(table.entries[i])});
            if (!fresh) continue;
            Slot& slot = it->second;
            slot.order.first = place;
            place_below(slot.order.first, static_cast<std::uint32_t>(i));
            slot.order.second = ++found_;
            slot.parent = parent;
            queue_.emplace(slot.order, it);
            ++added;
        }
        if (added > 0) {
            ++parents_;
            held_[parent.get()] += added;
        }
        return added;
    }

    void start_threads() {
        while (threads_.size() < reader_threads()) {
            try {
                threads_.emplace_back([this] { read_loop(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    // One fewer of the parent's subdirectories waits; the last lets it go.
    void release_parent(Slot& slot) {
        auto it = held_.find(slot.parent.get());
        if (it != held_.end() && --it->second == 0) {
            held_.erase(it);
            --parents_;
        }
        slot.parent.reset();  // the last holder closes it, under the lock
    }

    using Slots = std::map<Key, Slot>;

    void forget_waiting(Slots::iterator it) {
        queue_.erase(it->second.order);
        release_parent(it->second);
        slots_.erase(it);
    }

    void forget_read(Slots::iterator it) {
        if (it->second.table) entries_ahead_ -= std::min(entries_ahead_, it->second.table->entries.size());
        read_.erase(it->second.order);
        slots_.erase(it);
    }

    void drop_before(const Order& order) {
        while (!queue_.empty() && queue_.begin()->first < order) forget_waiting(queue_.begin()->second);
        while (!read_.empty() && read_.begin()->first < order) forget_read(read_.begin()->second);
    }

    std::size_t ahead() const { return read_.size() + reading_; }
    bool room_ahead() const { return ahead() == 0 || (ahead() < most_ahead && entries_ahead_ < most_entries_ahead); }

    void read_loop() {
        block_signals_in_this_thread();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            more_.wait(lock, [&] { return ending_ || (!queue_.empty() && room_ahead()); });
            --idle_;
            if (ending_) return;
            Slots::iterator it = queue_.begin()->second;
            queue_.erase(queue_.begin());
            Slot& slot = it->second;
            slot.state = State::reading;
            std::shared_ptr<Parent> parent = slot.parent;
            const std::string name = it->first.name;
            ++reading_;
            lock.unlock();

            if (ReaderPause pause = reader_pause.load(std::memory_order_relaxed)) pause(name, false);
            // (Before the directory is looked at: a change from here on
            // is stamped no earlier than this.)
            timespec started{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
            std::shared_ptr<Table> table;
            int fd;
            do {
                fd = ::openat(parent->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            } while (fd < 0 && errno == EINTR);
            const Medium medium = parent->medium;
            parent.reset();
            if (fd >= 0) table = list_table(fd, false, medium);

            lock.lock();
            release_parent(slot);
            if (table) entries_ahead_ += table->entries.size();
            // On to its subdirectories, through the descriptor it was read
            // by; never below another filesystem, which the walk does not enter.
            std::size_t added = 0;
            if (table && table->signature.dev == it->first.dev && parents_ < most_parents()) {
                added = queue(std::make_shared<Parent>(fd, medium), table->signature.dev, table->signature.ino,
                              slot.order.first, *table);
                fd = -1;  // the parent's now, or closed with it
            }
            if (fd >= 0) ::close(fd);
            slot.table = std::move(table);
            slot.started = started;
            slot.state = State::read;
            read_.emplace(slot.order, it);
            --reading_;
            if (waiting_) done_.notify_one();
            if (added > 1 && idle_ > 0) more_.notify_one();
            if (ReaderPause pause = reader_pause.load(std::memory_order_relaxed)) {
                lock.unlock();
                pause(name, true);
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable more_;  // work to do, room for it, or the end
    std::condition_variable done_;  // a read has ended
    std::vector<std::thread> threads_;
    Slots slots_;
    std::map<Order, Slots::iterator> queue_;     // waiting, in the walk's order
    std::map<Order, Slots::iterator> read_;      // read, not yet taken
    std::uint64_t found_ = 0;                    // subdirectories queued so far
    std::map<const Parent*, std::size_t> held_;  // parents and their waiting subdirectories
    std::size_t parents_ = 0;
    std::size_t reading_ = 0;
    std::size_t entries_ahead_ = 0;
    std::size_t idle_ = 0;  // readers waiting for work
    bool waiting_ = false;  // the walk waits for reads to end
    bool ending_ = false;
};

Readers& readers() {
    static Readers instance;
    return instance;
}

}  // namespace

void read_ahead(int dir_fd, dev_t dev, ino_t ino, const ReadPlace& place, const Table& table, const Medium& medium) {
    if (reader_threads() <= 1) return;
    readers().add(dir_fd, dev, ino, place, table, medium);
}

std::shared_ptr<Table> take_read_ahead(dev_t dev, ino_t ino, const std::string& name, const Signature& now,
                                       ReadPlace& place) {
    place.clear();
    if (reader_threads() <= 1) return nullptr;
    timespec started{};
    std::shared_ptr<Table> table = readers().take(Key{dev, ino, name}, place, started);
    // Changed since, or changed perhaps within the times' step: read again.
    if (table && !(table->signature == now && shows_later_changes(now, started))) return nullptr;
    return table;
}

void pause_readers_at(ReaderPause pause) { reader_pause.store(pause); }

void stop_read_ahead() {
    if (reader_threads() <= 1) return;
    readers().stop();
}

}  // namespace posix
