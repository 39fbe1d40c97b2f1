// The shell pattern that --find matches real names with: over bytes, ASCII
// case ignored, `*` and `?` matching `/` and a leading `.` as well, and `\`
// an ordinary byte (file names on this host may hold one).
#include "control/control.hpp"

namespace {

unsigned char fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// What a `[` starts: a set (with its closing `]`), a plain byte (no `]`
// follows), or a set cut short inside a range (`[a-` at the end), which,
// as fnmatch(3) has it, matches nothing.
enum class SetForm { set, plain, broken };

// Reads the set starting at pattern[at]: whether byte c is in it, and
// where the pattern goes on after it.
SetForm match_set(std::string_view pattern, std::size_t at, unsigned char c, bool& matched, std::size_t& next) {
    std::size_t i = at + 1;
    bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    for (;;) {
        if (i >= pattern.size()) return SetForm::plain;
        if (pattern[i] == ']' && !first) break;
        first = false;
        unsigned char low = fold(pattern[i]);
        unsigned char high = low;
        if (i + 2 == pattern.size() && pattern[i + 1] == '-') return SetForm::broken;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = fold(pattern[i + 2]);
            i += 3;
        } else {
            ++i;
        }
        if (low <= c && c <= high) found = true;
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
            SetForm form = pc == '[' ? match_set(pattern, p, c, in_set, next) : SetForm::plain;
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
