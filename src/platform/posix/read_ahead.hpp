// Directories read by a few threads ahead of a walk (read_ahead.cpp).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/fat.hpp"
#include "platform/posix/tables.hpp"

namespace posix {

// How many threads read directories: one per core, at most 8; 1 (no
// thread besides the program's own) on a machine of one core. The
// environment variable QUARV_WALK_THREADS sets it, for tests.
std::size_t reader_threads();
// Blocks every signal in the calling thread: each thread the readers start
// calls it first, so that signals reach the program's own thread alone
// (whose handlers and held signals keep the files right).
void block_signals_in_this_thread();

// Where a walk enters a directory, as the places of its directories in
// their tables from the walk's start: the walk's order is their order.
// Below deepest_place levels a directory has the place of its ancestor
// there (the readers take those in the order they were found), so that a
// place costs the same however deep the tree.
using ReadPlace = std::vector<std::uint32_t>;
constexpr std::size_t deepest_place = 48;
// place made that of the entry `index` of its directory's table.
inline void place_below(ReadPlace& place, std::uint32_t index) {
    if (place.size() < deepest_place) place.push_back(index);
}
// Hands the subdirectories of the directory open as dir_fd, whose identity
// is dev and ino and whose listing is table, to the readers: each is
// opened from a descriptor of their own of that directory and listed
// (list_table, named and dated as medium says) while the walk does other work, and so are theirs in turn,
// in the walk's order, a bounded number ahead of it. Nothing is read ahead
// with one thread, or while too many descriptors are held already.
void read_ahead(int dir_fd, dev_t dev, ino_t ino, const ReadPlace& place, const Table& table,
                const Medium& medium = {});
// The listing read ahead of the directory `name` of the directory dev and
// ino, taken from the readers, when it was read without an error and is
// still that of the directory whose signature is `now`, with times that
// would have shown a change since (so not one of the last moments before
// it was read, where a filesystem's time step hides changes); nullptr
// otherwise (the directory is then read as it would have been). place is
// where the walk enters it, when the readers knew it (else empty). What
// lies before it in the walk's order is given up.
std::shared_ptr<Table> take_read_ahead(dev_t dev, ino_t ino, const std::string& name, const Signature& now,
                                       ReadPlace& place);
// Gives up every listing read ahead or waiting to be, once reads under
// way are done: no descriptor is held after it.
void stop_read_ahead();

// For tests: a function each reader calls, with the directory's host
// name, just before it looks at a directory (listed false) and once its
// listing waits to be taken (listed true); null, as it starts, for none.
using ReaderPause = void (*)(const std::string& name, bool listed);
void pause_readers_at(ReaderPause pause);

}  // namespace posix
