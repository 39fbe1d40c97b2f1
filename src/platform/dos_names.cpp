// DOS names and aliases for host names.
#include <algorithm>
#include <cstring>

#include "platform/dos_names.hpp"

namespace {

// The characters a DOS name may hold, by byte: every name of a directory
// is checked, so this is a table. A byte from 128 up begins a valid
// character unless it begins a C1 control code (host_char_at).
struct ValidNameChars {
    bool valid[256] = {};
    constexpr ValidNameChars() {
        for (int c = 128; c < 256; ++c) valid[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) valid[c] = true;
        for (int c = '0'; c <= '9'; ++c) valid[c] = true;
        for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p) valid[static_cast<unsigned char>(*p)] = true;
    }
};
constexpr ValidNameChars valid_name_chars;

// Lower-case letters, spaces and dots are not in the table, so callers upper-case a name and split
// it at a dot before asking. Empty text passes; is_dos_form checks for that itself.
bool all_valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (!valid_name_chars.valid[c]) return false;
            continue;
        }
        bool c1;
        // Steps to the last byte of the character; the loop's own ++i then moves past it.
        i += host_char_at(text, i, c1) - 1;
        if (c1) return false;
    }
    return true;
}

// What each ASCII byte of a host name becomes in an alias: upper-cased,
// made '_' where it is not valid, 0 (dropped) for spaces and dots.
struct CleanChars {
    char to[128] = {};
    constexpr CleanChars() {
        for (int c = 0; c < 128; ++c) {
            // Folding comes before the look-up because the table holds upper-case letters only:
            // 'a' becomes 'A', while '+' is not in it and becomes '_'.
            int up = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
            to[c] = static_cast<char>(valid_name_chars.valid[up] ? up : '_');
        }
        // Set after the loop, which has just made both of them '_'.
        to[static_cast<unsigned char>(' ')] = 0;
        to[static_cast<unsigned char>('.')] = 0;
    }
};
constexpr CleanChars clean_chars;

// Appends text upper-cased, without spaces and dots, every other invalid
// character made '_' (a C1 control code of two bytes, one '_').
void append_clean(std::string_view text, std::string& out) {
    std::size_t start = out.size();
    // No input byte gives more than one output byte, so this is room enough; the last line cuts
    // off what was not used.
    out.resize(start + text.size());
    char* end = out.data() + start;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            char to = clean_chars.to[c];
            *end = to;
            // The byte is stored either way, but the end moves only past one that is kept, so the
            // next character overwrites a dropped one.
            end += to != 0;
            continue;
        }
        bool c1;
        std::size_t length = host_char_at(text, i, c1);
        if (c1) {
            *end++ = '_';
        } else {
            // Characters beyond ASCII are copied as they stand, without case folding.
            std::memcpy(end, text.data() + i, length);
            end += length;
        }
        i += length - 1;
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

// Splitting at the first dot leaves a second one in the extension, where all_valid refuses it:
// "A.B.C" is no DOS name, nor is "NAME." with its empty extension. The name must be upper-cased
// already.
bool is_dos_form(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8 || !all_valid(base)) return false;
    if (dot == std::string_view::npos) return true;
    std::string_view ext = name.substr(dot + 1);
    return !ext.empty() && ext.size() <= 3 && all_valid(ext);
}

// Looks at lengths and dots only, not at which characters the name holds, unlike is_dos_form.
bool fits_short_name(std::string_view shown) {
    std::size_t dot = shown.find('.');
    std::string_view base = shown.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : shown.substr(dot + 1);
    return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string_view::npos &&
           (dot == std::string_view::npos || !ext.empty());
}

ShortTexts::ShortTexts(std::size_t expected) {
    // The size stays a power of two, since slot_of wraps with a mask. Twice the expected count
    // keeps the table half full at most: 5 expected texts get 16 slots.
    std::size_t size = 8;
    while (size < expected * 2) size *= 2;
    slots_.resize(size);
}

ShortTexts::Key ShortTexts::key_of(std::string_view text) const {
    Key key{{0, 0}, 0};
    if (text.size() <= 16) {
        std::memcpy(key.words, text.data(), text.size());
        // The size goes into the hash because zero padding alone would give a text and the same
        // text with a NUL after it equal words.
        std::uint64_t h = (key.words[0] ^ text.size()) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29) ^ key.words[1]) * 0xBF58476D1CE4E5B9ull;
        // Folds the high bits down, as slot_of takes its first slot from the low ones.
        key.hash = h ^ (h >> 32);
    } else {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        key.hash = h ^ (h >> 32);
    }
    return key;
}

// Gives the slot that holds text, or the free one where it belongs. Nothing is ever removed, so
// the first free slot proves the text absent, and the half-full limit ensures that the search
// meets one.
std::size_t ShortTexts::slot_of(std::string_view text, const Key& key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(key.hash) & mask;
    for (;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.size == free_slot) return i;
        // Equal sizes also mean that both texts are held the same way, in the slot or aside, so
        // the words below are read rightly.
        if (slot.size != text.size()) continue;
        if (text.size() <= 16) {
            if (slot.words[0] == key.words[0] && slot.words[1] == key.words[1]) return i;
        } else if (long_[slot.words[0]] == text) {
            return i;
        }
    }
}

// The pointer given leads into slots_ and is good only until an add that makes the table grow. A
// text already there keeps its number.
std::pair<std::uint32_t*, bool> ShortTexts::add(std::string_view text) {
    const Key key = key_of(text);
    std::size_t i = slot_of(text, key);
    if (slots_[i].size != free_slot) return {&slots_[i].number, false};
    // Checked before the text goes in: 8 slots take four texts, and the fifth doubles them to 16.
    if ((count_ + 1) * 2 > slots_.size()) {
        // Kept at most half full, so that a text is found within a few slots.
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.size == free_slot) continue;
            // The view points into old, which stays untouched while its slots are copied over. A
            // long text does not move; only the slot with its index does.
            std::string_view held = slot.size <= 16
                                        ? std::string_view(reinterpret_cast<const char*>(slot.words), slot.size)
                                        : std::string_view(long_[slot.words[0]]);
            slots_[slot_of(held, key_of(held))] = slot;
        }
        // The slot found earlier was a place in the smaller table.
        i = slot_of(text, key);
    }
    Slot& slot = slots_[i];
    slot.size = static_cast<std::uint32_t>(text.size());
    if (text.size() <= 16) {
        slot.words[0] = key.words[0];
        slot.words[1] = key.words[1];
    } else {
        slot.words[0] = long_.size();
        long_.emplace_back(text);
    }
    slot.number = 0;
    ++count_;
    return {&slot.number, true};
}

bool ShortTexts::contains(std::string_view text) const { return slots_[slot_of(text, key_of(text))].size != free_slot; }

std::uint32_t* ShortTexts::find(std::string_view text) {
    Slot& slot = slots_[slot_of(text, key_of(text))];
    return slot.size != free_slot ? &slot.number : nullptr;
}

// Built as bytes so that the mark lies in the last byte of the slot, whatever the machine's byte
// order.
NameSet::Slot NameSet::free_slot() {
    unsigned char bytes[sizeof(Slot)] = {};
    bytes[in_slot] = free_mark;
    Slot slot;
    std::memcpy(&slot, bytes, sizeof slot);
    return slot;
}

NameSet::NameSet(std::size_t expected) {
    // One and a half times the expected count stays below the seven tenths at which insert grows:
    // 100 names get 150 slots and fill two thirds of them.
    slots_.resize(std::max<std::size_t>(8, expected + expected / 2));
    std::fill(slots_.begin(), slots_.end(), free_slot());
}

// For a short name the last byte is both its size and its mark; 0 to 15 never meets free_mark or
// long_mark. For a long name only the hash counts here, and insert fills in the slot.
NameSet::Slot NameSet::slot_for(std::string_view name, std::uint64_t& hash) const {
    Slot slot{{0, 0}};
    if (name.size() <= in_slot) {
        unsigned char bytes[sizeof(Slot)] = {};
        std::memcpy(bytes, name.data(), name.size());
        bytes[in_slot] = static_cast<unsigned char>(name.size());
        std::memcpy(&slot, bytes, sizeof slot);
        std::uint64_t h = slot.words[0] * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29) ^ slot.words[1]) * 0xBF58476D1CE4E5B9ull;
        hash = h ^ (h >> 32);
    } else {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // The last multiplication spreads the hash into its high bits, which are the ones home_of
        // picks a slot by.
        hash = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15ull;
    }
    return slot;
}

// For a short name the view points into the slot passed in, so that slot must outlive it.
std::string_view NameSet::name_in(const Slot& slot) const {
    const unsigned char mark = mark_of(slot);
    if (mark == long_mark) return long_[slot.words[0]];
    return std::string_view(reinterpret_cast<const char*>(&slot), mark);
}

std::size_t NameSet::place_of(std::string_view name, const Slot& key, std::uint64_t hash) const {
    const bool is_long = name.size() > in_slot;
    // The slot count need not be a power of two, so the search wraps by comparison instead of a
    // mask.
    for (std::size_t i = home_of(hash);; i = i + 1 == slots_.size() ? 0 : i + 1) {
        const Slot& slot = slots_[i];
        const unsigned char mark = mark_of(slot);
        if (mark == free_mark) return i;
        if (is_long) {
            if (mark == long_mark && long_[slot.words[0]] == name) return i;
        } else if (slot.words[0] == key.words[0] && slot.words[1] == key.words[1]) {
            return i;
        }
    }
}

bool NameSet::insert(std::string_view name) {
    std::uint64_t hash;
    Slot key = slot_for(name, hash);
    std::size_t i = place_of(name, key, hash);
    if (mark_of(slots_[i]) != free_mark) return false;
    // With 8 slots five names fit (50 against 56); the sixth (60) doubles the table first.
    if ((count_ + 1) * 10 > slots_.size() * 7) {
        // Kept at most seven tenths full, so that a name is found within a
        // few slots.
        std::vector<Slot> old(slots_.size() * 2, free_slot());
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (mark_of(slot) == free_mark) continue;
            std::uint64_t h;
            const std::string_view held = name_in(slot);
            const Slot k = slot_for(held, h);
            slots_[place_of(held, k, h)] = slot;
        }
        i = place_of(name, key, hash);
    }
    if (name.size() > in_slot) {
        unsigned char bytes[sizeof(Slot)] = {};
        // The index is taken before the name is appended, so it is the place the name is about to
        // get.
        const std::uint64_t index = long_.size();
        std::memcpy(bytes, &index, sizeof index);
        bytes[in_slot] = long_mark;
        std::memcpy(&key, bytes, sizeof key);
        long_.emplace_back(name);
    }
    slots_[i] = key;
    ++count_;
    return true;
}

bool NameSet::contains(std::string_view name) const {
    std::uint64_t hash;
    const Slot key = slot_for(name, hash);
    return mark_of(slots_[place_of(name, key, hash)]) != free_mark;
}

void alias_parts(std::string_view host, AliasParts& parts) {
    // Without this ".bashrc" would split into an empty base and an extension; so it gives base
    // BASHRC and no extension.
    std::size_t first = host.find_first_not_of('.');
    host.remove_prefix(first == std::string_view::npos ? host.size() : first);
    parts.base.clear();
    parts.ext.clear();
    // With several dots only the last one splits: "archive.tar.gz" gives ARCHIVETAR and GZ.
    std::size_t dot = host.rfind('.');
    append_clean(host.substr(0, dot), parts.base);
    if (dot != std::string_view::npos) append_clean(host.substr(dot + 1), parts.ext);
    // Cut after cleaning, so that dropped spaces do not use up any of the 3 bytes.
    parts.ext.resize(utf8_cut(parts.ext, 3));
    if (parts.base.empty()) parts.base.push_back('_');
}

AliasParts alias_parts(std::string_view host) {
    AliasParts parts;
    alias_parts(host, parts);
    return parts;
}

std::string AliasMaker::make(const AliasParts& parts) {
    // Key and alias are built in place: the cut base is at most 6 bytes,
    // N at most 19 digits, the extension 3 bytes unless given by hand.
    constexpr std::size_t room = 32;
    // Two halves, key first and alias second. Even 6 bytes of base, '~', 19 digits, a dot and 3
    // bytes of extension make 30, within the 32 of a half.
    char small[2 * room];
    std::string large;
    char* key = small;
    if (parts.ext.size() > 3) {
        large.resize(2 * (room + parts.ext.size()));
        key = large.data();
    }
    char* alias = key + (key == small ? room : room + parts.ext.size());
    std::uint64_t low = 1;
    // Tries every N of one width before the next: 1 to 9, then 10 to 99, and so on.
    for (unsigned digits = 1; digits <= 19; ++digits) {
        std::uint64_t high = low * 10 - 1;
        // Base, '~' and digits together fill at most 8 bytes up to seven digits: one digit leaves
        // 6 bytes of base, two leave 5, seven leave none.
        std::size_t keep = digits < 7 ? 7 - digits : 0;
        std::size_t cut_size = utf8_cut(parts.base, keep);
        // Cut base and extension never hold control codes.
        std::size_t k = cut_size;
        std::memcpy(key, parts.base.data(), cut_size);
        // The key is cut base, width of N and extension. The width is needed because a short base
        // such as "AB" is cut alike for several widths. Byte 1 can part the fields since
        // append_clean lets no control code through.
        key[k++] = '\x01';
        if (digits >= 10) key[k++] = static_cast<char>('0' + digits / 10);
        key[k++] = static_cast<char>('0' + digits % 10);
        key[k++] = '\x01';
        std::memcpy(key + k, parts.ext.data(), parts.ext.size());
        k += parts.ext.size();
        const std::string_view key_text(key, k);
        // (Numbers kept saturated: one past 2^32 - 1 is only ever tried
        // from lower down, which is slower but finds the same.)
        // (add gives the number of a key already there.)
        auto remember = [&](std::uint64_t next) {
            *next_.add(key_text).first = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, UINT32_MAX));
        };
        // Read through before any add below, which may move the slots; after that the pointer is
        // only compared with null.
        const std::uint32_t* known = next_.find(key_text);
        std::memcpy(alias, parts.base.data(), cut_size);
        alias[cut_size] = '~';
        for (std::uint64_t n = std::max<std::uint64_t>(low, known != nullptr ? *known : 0); n <= high; ++n) {
            std::size_t a = cut_size + 1 + digits;
            // Writes the digits from the right: 42 after a 5-byte base puts '2' at index 7, then
            // '4' at index 6.
            for (std::uint64_t m = n, i = a; i > cut_size + 1; m /= 10) alias[--i] = static_cast<char>('0' + m % 10);
            if (!parts.ext.empty()) {
                alias[a++] = '.';
                std::memcpy(alias + a, parts.ext.data(), parts.ext.size());
                a += parts.ext.size();
            }
            // Tests the alias and takes it in one step, so it cannot be given twice.
            if (taken_.insert(std::string_view(alias, a))) {
                // A key whose first N was free is not remembered yet: most
                // keys of unlike names are used once.
                if (known != nullptr || n != low) remember(n + 1);
                return std::string(alias, a);
            }
        }
        // Every N of this width is taken; the next call with this key starts past high and goes
        // straight on to the wider one.
        remember(high + 1);
        low = high + 1;
    }
    return "_";  // beyond any real directory
}

// With no neighbours to differ from, N is 1: "My Holiday.jpeg" gives "MYHOLI~1.JPE". Two names
// seen alone can therefore get the same alias.
std::string lone_dos_name(std::string_view host) {
    std::string up = ascii_upper_text(host);
    if (is_dos_form(up)) return up;
    NameSet taken;
    return AliasMaker(taken).make(alias_parts(host));
}
