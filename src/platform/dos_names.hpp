// How the POSIX layer names host entries in DOS: a host name that already
// is a DOS name is shown as itself, upper-cased; any other gets an alias
// (cut base, "~N", cut extension) that differs from every name in its
// directory. Pure functions, no filesystem: only files of this directory
// and the tests of these rules include it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/utf8.hpp"

// Whether an upper-cased name is BASE or BASE.EXT of valid characters
// (BASE 1-8, EXT 1-3).
bool is_dos_form(std::string_view name);

// The base and extension an alias is made of.
struct AliasParts {
    std::string base;
    std::string ext;
};

// Upper-cased, leading dots dropped, split at the last dot, spaces and
// dots dropped, other invalid characters made '_', the extension cut to 3
// (never inside a character);
// an empty base becomes "_".
AliasParts alias_parts(std::string_view host);
// The same into parts, whose room is used again.
void alias_parts(std::string_view host, AliasParts& parts);

// Short texts (the DOS names of one directory, the keys of an alias maker)
// with a number each, in one block of slots: every name of every directory
// goes through one, so no text gets a block of its own unless it is long.
// Texts are only ever added.
class ShortTexts {
public:
    explicit ShortTexts(std::size_t expected = 8);
    // The number of text, and whether text was added for it (as 0).
    std::pair<std::uint32_t*, bool> add(std::string_view text);
    bool contains(std::string_view text) const;
    // The number of text, or null when it was never added.
    std::uint32_t* find(std::string_view text);

private:
    // A text of up to 16 bytes is held in the slot, zero-padded, and is
    // hashed and compared as two words; a longer one is held aside.
    static constexpr std::uint32_t free_slot = UINT32_MAX;
    struct Slot {
        std::uint64_t words[2] = {0, 0};  // the text, or its index aside
        std::uint32_t number = 0;
        std::uint32_t size = free_slot;
    };
    struct Key {
        std::uint64_t words[2];
        std::uint64_t hash;
    };
    Key key_of(std::string_view text) const;
    std::size_t slot_of(std::string_view text, const Key& key) const;
    std::vector<Slot> slots_;
    std::vector<std::string> long_;
    std::size_t count_ = 0;
};

// The DOS names taken in a directory, in one block of 16-byte slots kept
// at most seven tenths full: a directory of a million entries takes every
// name through one.
class NameSet {
public:
    NameSet() : NameSet(8) {}
    explicit NameSet(std::size_t expected);
    NameSet(std::initializer_list<std::string_view> names) : NameSet(names.size()) {
        for (std::string_view n : names) insert(n);
    }
    // False when the name was taken already.
    bool insert(std::string_view name);
    bool contains(std::string_view name) const;

private:
    // A name of up to 15 bytes is held in its slot, zero-padded, with its
    // size in the last byte; a longer one is held aside (long_mark, its
    // index in the first word).
    struct Slot {
        std::uint64_t words[2];
    };
    static constexpr unsigned char free_mark = 0xFF;
    static constexpr unsigned char long_mark = 0xFE;
    static constexpr std::size_t in_slot = 15;
    static Slot free_slot();
    static unsigned char mark_of(const Slot& slot) {
        unsigned char bytes[sizeof(Slot)];
        std::memcpy(bytes, &slot, sizeof bytes);
        return bytes[in_slot];
    }
    // The slot a name would have (its words, when it is short) and its hash.
    Slot slot_for(std::string_view name, std::uint64_t& hash) const;
    std::size_t place_of(std::string_view name, const Slot& key, std::uint64_t hash) const;
    std::size_t home_of(std::uint64_t hash) const {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * slots_.size()) >> 64);
    }
    std::string_view name_in(const Slot& slot) const;
    std::vector<Slot> slots_;
    std::vector<std::string> long_;
    std::size_t count_ = 0;
};

// Gives aliases that differ from every name taken so far, and takes each
// one it gives. For each cut base and width of N used more than once it
// remembers the first N not yet known to be taken, so that a directory of
// many similar names is named in linear time (and one of a million unlike
// names keeps no million keys).
class AliasMaker {
public:
    // (expected: about how many aliases it will give.)
    explicit AliasMaker(NameSet& taken, std::size_t expected = 8) : taken_(taken), next_(expected) {}
    std::string make(const AliasParts& parts);

private:
    NameSet& taken_;
    ShortTexts next_;
};

// The DOS name of a host name seen on its own (when its directory cannot
// be listed to settle aliases against its neighbours).
std::string lone_dos_name(std::string_view host);

// Settles the DOS names of one directory's entries, given in byte order of
// their host names (each with members `host` and `dos`): DOS names first
// for the names that already are DOS names, in that order (a later one
// differing only in case gets an alias); then, in the same order, the
// aliases recorded at the disk's last update (`recorded`, in byte order of
// host names), each kept while no name settled so far has it; then the
// other aliases, each the first that differs from every name settled and
// from every name recorded, also those of entries gone since.
// (host_of(entries, i, buffer) gives an entry's host name, its `host`
// unless told otherwise.)
struct HostMember {
    template <typename Named>
    std::string_view operator()(const std::vector<Named>& entries, std::size_t i, std::string&) const {
        return entries[i].host;
    }
};
template <typename Named, typename HostOf = HostMember>
void settle_names(std::vector<Named>& entries, const std::vector<RecordedNames::Alias>& recorded = {},
                  HostOf host_of = {}) {
    NameSet taken(entries.size());
    std::vector<std::uint32_t> need_alias;
    std::string buffer;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // (No name longer than BASE.EXT is one.)
        const std::string_view host = host_of(entries, i, buffer);
        if (host.size() <= 12) {
            std::string up = ascii_upper_text(host);
            if (is_dos_form(up) && taken.insert(up)) {
                entries[i].dos = std::move(up);
                continue;
            }
        }
        need_alias.push_back(static_cast<std::uint32_t>(i));
    }
    if (!recorded.empty()) {
        std::size_t kept = 0;
        auto r = recorded.begin();
        for (std::uint32_t i : need_alias) {
            const std::string_view host = host_of(entries, i, buffer);
            while (r != recorded.end() && r->host < host) ++r;
            if (r != recorded.end() && r->host == host && is_dos_form(r->dos) && taken.insert(r->dos)) {
                entries[i].dos = std::string(r->dos);
            } else {
                need_alias[kept++] = i;
            }
        }
        need_alias.resize(kept);
        // No fresh alias is one recorded here, not even that of an entry
        // gone since: a new name never takes over a gone one's line.
        for (const RecordedNames::Alias& a : recorded) taken.insert(a.dos);
    }
    AliasMaker maker(taken);
    AliasParts parts;
    for (std::uint32_t i : need_alias) {
        alias_parts(host_of(entries, i, buffer), parts);
        entries[i].dos = maker.make(parts);
    }
}

// Whether a short name as shown (upper-cased, in the mount's character
// set) is BASE or BASE.EXT within 8 and 3 bytes, as every DOS name is.
bool fits_short_name(std::string_view shown);

// Names by the rule each entry of a FAT directory whose stored short name
// has no room in a catalogue line. Entries come in byte order of their
// host names, each `dos` the short name stored beside it as shown; one
// that does not fit 8.3 bytes (a letter of the code page takes two or
// three in UTF-8) gets its own upper-cased name where that is a DOS name
// no other has, else an alias, in that order, each differing byte for
// byte from every stored short name and every name given before it. Every
// other entry keeps its stored name.
template <typename Named, typename HostOf = HostMember>
void name_wide_short_names(std::vector<Named>& entries, HostOf host_of = {}) {
    std::size_t wide = 0;
    for (const Named& e : entries) wide += !fits_short_name(e.dos);
    if (wide == 0) return;
    NameSet taken(entries.size());
    for (const Named& e : entries) taken.insert(e.dos);
    AliasMaker maker(taken, wide);
    AliasParts parts;
    std::string buffer;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Named& e = entries[i];
        if (fits_short_name(e.dos)) continue;
        const std::string_view host = host_of(entries, i, buffer);
        if (host.size() <= 12) {
            std::string up = ascii_upper_text(host);
            if (is_dos_form(up) && taken.insert(up)) {
                e.dos = std::move(up);
                continue;
            }
        }
        alias_parts(host, parts);
        e.dos = maker.make(parts);
    }
}
