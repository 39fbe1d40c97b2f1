// Directory tables: one host directory listed, examined and sorted, with
// its DOS names settled (tables.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix/fat.hpp"

namespace posix {

// What tells that a directory has not changed since it was read.
struct Signature {
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    off_t size = 0;
    bool operator==(const Signature&) const = default;
};
// The signature of a directory as fstat describes it.
Signature signature_of(const struct stat& st);

struct Entry {
    std::string host;
    std::string dos;
    std::uint8_t attribute = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint64_t size = 0;
};

// One directory's listed entries, in byte order of their host names, with
// their DOS names settled, and the orders that find a path component.
struct Table {
    Signature signature;
    std::vector<Entry> entries;
    bool named_by_medium = false;  // DOS names the FAT medium's own (the rule's where too wide)

    // The entry of exactly this host name.
    const Entry* exact(std::string_view host) const;
    // A path component: its exact host name, else its DOS name, else its
    // host name in any case (the first in byte order).
    const Entry* find(std::string_view component) const;

private:
    // Entries in byte order of their DOS names, and of their upper-cased
    // host names (equal ones in host name order), each made when first
    // needed: most directories are never looked up by name.
    mutable std::vector<std::uint32_t> by_dos_;
    mutable std::vector<std::uint32_t> by_folded_host_;
};

// Reads the host directory open as dir_fd; nullptr with errno set when it
// cannot be listed, or when one of its entries cannot be examined for any
// reason but that it has gone meanwhile (an entry gone is not listed).
// The root of a drive hides its label files. Entries keep the aliases
// recorded for them where they can (settle_names); on a FAT medium they
// have its short names instead (the rule's names where the kernel refuses
// to hand them out), and its stored times.
std::shared_ptr<Table> read_table(int dir_fd, bool is_root, const std::vector<RecordedNames::Alias>& recorded = {},
                                  const Medium& medium = {});
// read_table without the DOS names of the rule: the listing, examined and
// sorted, with the medium's short names where they name every entry (and
// the rule's for those too wide for a line).
std::shared_ptr<Table> list_table(int dir_fd, bool is_root, const Medium& medium = {});
// Whether the directory open as fd lists to its end without an error;
// the descriptor is closed.
bool lists_to_end(int fd);

}  // namespace posix
