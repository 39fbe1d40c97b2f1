// DOS names and aliases for host names.
#include <algorithm>
#include <cstring>

#include "platform/posix_names.hpp"

namespace {

// The characters a DOS name may hold, by code: every name of a directory
// is checked, so this is a table.
struct ValidNameChars {
    // Starts all false, so any byte not switched on below is refused, among them space, dot,
    // lower-case letters and control codes.
    bool valid[256] = {};
    constexpr ValidNameChars() {
        // Bytes from 128 up all pass, which lets multi-byte UTF-8 characters through whole.
        for (int c = 128; c < 256; ++c) valid[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) valid[c] = true;
        for (int c = '0'; c <= '9'; ++c) valid[c] = true;
        for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p) valid[static_cast<unsigned char>(*p)] = true;
    }
};
constexpr ValidNameChars valid_name_chars;

// The cast matters where char is signed: byte 0xC3 would otherwise index before the table.
bool valid_name_char(char c) { return valid_name_chars.valid[static_cast<unsigned char>(c)]; }

bool all_valid(std::string_view text) {
    return std::all_of(text.begin(), text.end(), valid_name_char);
}

// Appends text upper-cased, without spaces and dots, every other invalid
// character made '_'.
void append_clean(std::string_view text, std::string& out) {
    // Grows out for the case where nothing is dropped, writes through a pointer, then trims to
    // what was written. text must not view out, since the resize may move its storage.
    std::size_t start = out.size();
    out.resize(start + text.size());
    char* end = out.data() + start;
    for (char c : text) {
        if (c == ' ' || c == '.') continue;
        // One comparison covers both ends of a-z, as anything below 'a' wraps to a large value:
        // 'A' gives 224.
        if (static_cast<unsigned char>(c - 'a') < 26) c = static_cast<char>(c - 'a' + 'A');
        *end++ = valid_name_char(c) ? c : '_';
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Appends the decimal digits of n.
void append_number(std::uint64_t n, std::string& out) {
    // The largest 64-bit value has 20 digits.
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) out += digits[--count];
}

}  // namespace

std::string upper_text(std::string_view text) {
    std::string out(text);
    ascii_upper_case(out.data(), out.data() + out.size());
    return out;
}

// Expects upper-cased text and counts bytes. "README.TXT" passes; "FOO." fails on its empty
// extension and "A.B.C" on the dot left in its extension.
bool is_dos_form(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8 || !all_valid(base)) return false;
    if (dot == std::string_view::npos) return true;
    std::string_view ext = name.substr(dot + 1);
    return !ext.empty() && ext.size() <= 3 && all_valid(ext);
}

ShortTexts::ShortTexts(std::size_t expected) {
    // Stays a power of two, as slot_of masks the hash instead of dividing. Expecting 5 texts gives
    // 16 slots.
    std::size_t size = 8;
    while (size < expected * 2) size *= 2;
    slots_.resize(size);
}

// Returns the slot holding text, or the free one where it would go. An empty text marks a free
// slot, so it cannot be stored itself. The probing ends because add leaves at least half the slots
// free.
std::size_t ShortTexts::slot_of(std::string_view text) const {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash ^ (hash >> 32)) & mask;
    while (!slots_[i].text.empty() && slots_[i].text != text) i = (i + 1) & mask;
    return i;
}

// The number pointer holds only until a later add grows the table. The flag tells whether text is
// new.
std::pair<std::uint64_t*, bool> ShortTexts::add(std::string_view text) {
    std::size_t i = slot_of(text);
    if (!slots_[i].text.empty()) return {&slots_[i].number, false};
    // With 8 slots the fifth text triggers the doubling, as 5 * 2 > 8.
    if ((count_ + 1) * 2 > slots_.size()) {
        // Kept at most half full, so that a text is found within a few slots.
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (Slot& slot : old)
            if (!slot.text.empty()) slots_[slot_of(slot.text)] = std::move(slot);
        // The index found earlier belonged to the smaller table.
        i = slot_of(text);
    }
    slots_[i].text.assign(text);
    slots_[i].number = 0;
    ++count_;
    return {&slots_[i].number, true};
}

bool ShortTexts::contains(std::string_view text) const { return !slots_[slot_of(text)].text.empty(); }

// "archive.tar.gz" gives ARCHIVETAR and GZ; ".bashrc" loses its leading dot first and so gives
// BASHRC with no extension. The base stays uncut, since its room depends on the number make
// appends.
AliasParts alias_parts(std::string_view host) {
    std::size_t first = host.find_first_not_of('.');
    host.remove_prefix(first == std::string_view::npos ? host.size() : first);
    AliasParts parts;
    std::size_t dot = host.rfind('.');
    append_clean(host.substr(0, dot), parts.base);
    if (dot != std::string_view::npos) append_clean(host.substr(dot + 1), parts.ext);
    parts.ext.resize(utf8_cut(parts.ext, 3));
    if (parts.base.empty()) parts.base.push_back('_');
    return parts;
}

// Tries ~1 to ~9 after six bytes of base, then ~10 to ~99 after five, so up to seven digits the
// base fits eight bytes: LONGFI~9.TXT is followed by LONGF~10.TXT.
std::string AliasMaker::make(const AliasParts& parts) {
    std::uint64_t low = 1;
    std::string key, alias;
    // At 19 digits high is 10^19 - 1, which still fits 64 bits; one more would overflow.
    for (unsigned digits = 1; digits <= 19; ++digits) {
        std::uint64_t high = low * 10 - 1;
        std::size_t keep = digits < 7 ? 7 - digits : 0;
        std::string_view cut = std::string_view(parts.base).substr(0, utf8_cut(parts.base, keep));
        // Cut base and extension never hold control codes.
        key.assign(cut);
        key += '\x01';
        append_number(digits, key);
        key += '\x01';
        key += parts.ext;
        // Remembers where the last search with this cut, width and extension stopped, so many
        // similar names do not retry from the start. A new key holds 0, and low then decides.
        std::uint64_t& next = *next_.add(key).first;
        for (std::uint64_t n = std::max(low, next); n <= high; ++n) {
            alias.assign(cut);
            alias += '~';
            append_number(n, alias);
            if (!parts.ext.empty()) {
                alias += '.';
                alias += parts.ext;
            }
            if (taken_.insert(alias)) {
                next = n + 1;
                return alias;
            }
        }
        // Marks this width as used up, so a later call passes straight on to the next.
        next = high + 1;
        low = high + 1;
    }
    return "_";  // beyond any real directory
}

// Nothing is taken here, so a host name needing an alias gets number 1 without regard to its
// neighbours: "My File.text" gives MYFILE~1.TEX.
std::string lone_dos_name(std::string_view host) {
    std::string up = upper_text(host);
    if (is_dos_form(up)) return up;
    NameSet taken;
    return AliasMaker(taken).make(alias_parts(host));
}

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            // A continuation byte with no lead byte, or a lead byte of 0xF8 and up.
            return false;
        }
        // Must come before the loop, which reads length - 1 bytes ahead.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char more = static_cast<unsigned char>(text[i + k]);
            if ((more & 0xC0) != 0x80) return false;
            code = code << 6 | (more & 0x3F);
        }
        // Overlong forms, surrogates and codes past Unicode are no UTF-8.
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused.
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

std::size_t utf8_cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // Text in some other encoding has no character bounds to respect, so it is cut at the limit.
    if (!valid_utf8(text)) return limit;
    // Steps back while the first byte cut off continues a character: for 41 42 C3 A9 and limit 3,
    // byte 3 is A9, so the cut falls at 2.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}
