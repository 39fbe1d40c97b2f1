// The shell pattern that --find matches real names with: over bytes, ASCII
// case ignored, `*` and `?` matching `/` and a leading `.` as well, and `\`
// an ordinary byte (file names on this host may hold one). Sets read as
// fnmatch(3) reads them in the C locale, classes (`[:digit:]`) included.
#include "control/control.hpp"

namespace {

unsigned char fold(char c) { return static_cast<unsigned char>(ascii_lower(c)); }

// Whether byte c is of the named class as the C locale has it; known is
// false for a name that is no class.
bool in_class(std::string_view name, unsigned char c, bool& known) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    const bool graph = c > ' ' && c < 127;
    known = true;
    if (name == "alpha") return upper || lower;
    if (name == "upper") return upper;
    if (name == "lower") return lower;
    if (name == "digit") return digit;
    if (name == "alnum") return upper || lower || digit;
    if (name == "xdigit") return digit || (fold(static_cast<char>(c)) >= 'a' && fold(static_cast<char>(c)) <= 'f');
    if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < ' ' || c == 127;
    if (name == "graph") return graph;
    if (name == "print") return graph || c == ' ';
    if (name == "punct") return graph && !upper && !lower && !digit;
    known = false;
    return false;
}

// One byte of a set at pattern[at]: the byte itself, or x of `[.x.]`
// (then symbol is set); after is where the set goes on. False for a `[.`
// that names no single byte.
bool set_byte(std::string_view pattern, std::size_t at, unsigned char& byte, bool& symbol, std::size_t& after) {
    symbol = pattern.compare(at, 2, "[.") == 0;
    if (!symbol) {
        byte = static_cast<unsigned char>(pattern[at]);
        after = at + 1;
        return true;
    }
    if (at + 5 > pattern.size() || pattern.compare(at + 3, 2, ".]") != 0) return false;
    byte = static_cast<unsigned char>(pattern[at + 2]);
    after = at + 5;
    return true;
}

// What a `[` starts: a set (with its closing `]`), a plain byte (no `]`
// follows), or a set that, as fnmatch(3) has it, matches nothing: cut
// short inside a range (`[a-` at the end), or naming no class (`[:foo:]`)
// or more than one byte (`[.ab.]`, `[=ab=]`).
enum class SetForm { set, plain, broken };

// Reads the set starting at pattern[at]: whether byte c is in it, and
// where the pattern goes on after it. Inside it `[:name:]` is a class of
// bytes, and `[.x.]` and `[=x=]` the byte x exactly.
SetForm match_set(std::string_view pattern, std::size_t at, char byte, bool& matched, std::size_t& next) {
    const unsigned char raw = static_cast<unsigned char>(byte), c = fold(byte);
    std::size_t i = at + 1;
    bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    for (;;) {
        if (i >= pattern.size()) return SetForm::plain;
        if (pattern[i] == ']' && !first) break;
        first = false;
        // `[:name:]` (lower-case letters) and `[=x=]`; any other `[` that
        // starts neither is a byte of the set.
        if (pattern.compare(i, 2, "[:") == 0) {
            std::size_t end = i + 2;
            while (end < pattern.size() && pattern[end] >= 'a' && pattern[end] <= 'z') ++end;
            if (pattern.compare(end, 2, ":]") == 0) {
                bool known;
                if (in_class(pattern.substr(i + 2, end - i - 2), raw, known)) found = true;
                if (!known) return SetForm::broken;
                i = end + 2;
                continue;
            }
        }
        if (pattern.compare(i, 2, "[=") == 0 && i + 5 <= pattern.size() && pattern.compare(i + 3, 2, "=]") == 0) {
            if (static_cast<unsigned char>(pattern[i + 2]) == raw) found = true;
            i += 5;
            continue;
        }
        // A byte, or `[.x.]` the byte x, alone or starting a range: a
        // plain byte and a range ignore case, `[.x.]` alone does not.
        unsigned char low, high;
        bool symbol;
        std::size_t after;
        if (!set_byte(pattern, i, low, symbol, after)) return SetForm::broken;
        if (after + 1 < pattern.size() && pattern[after] == '-' && pattern[after + 1] != ']') {
            bool end_symbol;
            if (!set_byte(pattern, after + 1, high, end_symbol, after)) return SetForm::broken;
            if (fold(static_cast<char>(low)) <= c && c <= fold(static_cast<char>(high))) found = true;
        } else if (after + 1 == pattern.size() && pattern[after] == '-') {
            return SetForm::broken;
        } else if (symbol ? low == raw : fold(static_cast<char>(low)) == c) {
            found = true;
        }
        i = after;
    }
    matched = found != negated;
    next = i + 1;
    return SetForm::set;
}

}  // namespace

bool pattern_matches(std::string_view pattern, std::string_view text) {
    // Each element but `*` takes one byte, so on a mismatch it is enough
    // to let the last `*` take one byte more and go on from there.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        bool step = false;
        std::size_t next = p + 1;
        if (p < pattern.size()) {
            char pc = pattern[p];
            unsigned char c = fold(text[t]);
            if (pc == '*') {
                star = p++;
                star_text = t;
                continue;
            }
            bool in_set = false;
            SetForm form = pc == '[' ? match_set(pattern, p, text[t], in_set, next) : SetForm::plain;
            if (form == SetForm::broken) return false;
            if (form == SetForm::set) {
                step = in_set;
            } else {
                next = p + 1;
                step = pc == '?' || fold(pc) == c;
            }
        }
        if (step) {
            p = next;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
