// The shell pattern that real names are matched with, case ignored: `*` and
// `?` match `/` and a leading `.` as well, and `\` is an ordinary unit (file
// names on this host may hold one). Where pattern and name are both valid
// UTF-8 the units are characters, of both texts put in composed form and
// case-folded; otherwise they are bytes, ASCII case ignored. Sets are read
// as fnmatch(3) reads them, classes (`[:digit:]`) included.
#include <cstdint>
#include <cstring>

#include "platform/utf8.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

using Units = std::u32string_view;

// The classes of the C locale, for a unit below 128.
bool ascii_in_class(std::string_view name, char32_t c, bool& known) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    const bool graph = c > ' ' && c < 127;
    known = true;
    if (name == "alpha") return upper || lower;
    if (name == "upper") return upper;
    if (name == "lower") return lower;
    if (name == "digit") return digit;
    if (name == "alnum") return upper || lower || digit;
    if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < ' ' || c == 127;
    if (name == "graph") return graph;
    if (name == "print") return graph || c == ' ';
    if (name == "punct") return graph && !upper && !lower && !digit;
    known = false;
    return false;
}

// How units compare: bytes with ASCII case ignored, or characters already
// folded, compared as they stand.
struct Mode {
    bool bytes;
    char32_t fold(char32_t c) const { return bytes && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
    bool in_class(std::string_view name, char32_t c, bool& known) const {
        if (c < 128 || bytes) return ascii_in_class(name, c, known);
        return unicode_in_class(name, c, known);
    }
};

bool starts(Units text, std::size_t at, char a, char b) {
    return at + 1 < text.size() && text[at] == static_cast<char32_t>(a) && text[at + 1] == static_cast<char32_t>(b);
}

// One unit of a set at pattern[at]: the unit itself, or x of `[.x.]` (then
// symbol is set); after is where the set goes on. False for a `[.` that
// names no single unit.
bool set_unit(Units pattern, std::size_t at, char32_t& unit, bool& symbol, std::size_t& after) {
    symbol = starts(pattern, at, '[', '.');
    if (!symbol) {
        unit = pattern[at];
        after = at + 1;
        return true;
    }
    if (at + 5 > pattern.size() || !starts(pattern, at + 3, '.', ']')) return false;
    unit = pattern[at + 2];
    after = at + 5;
    return true;
}

// What a `[` starts: a set (with its closing `]`), a plain unit (no `]`
// follows), or a set that, as fnmatch(3) has it, matches nothing: cut
// short inside a range (`[a-` at the end), or naming no class (`[:foo:]`)
// or more than one unit (`[.ab.]`, `[=ab=]`).
enum class SetForm { set, plain, broken };

// Reads the set starting at pattern[at]: whether unit raw is in it, and
// where the pattern goes on after it. Inside it `[:name:]` is a class, and
// `[.x.]` and `[=x=]` the unit x exactly.
SetForm match_set(Units pattern, std::size_t at, char32_t raw, Mode mode, bool& matched, std::size_t& next) {
    const char32_t c = mode.fold(raw);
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
        // starts neither is a unit of the set.
        if (starts(pattern, i, '[', ':')) {
            std::size_t end = i + 2;
            while (end < pattern.size() && pattern[end] >= 'a' && pattern[end] <= 'z') ++end;
            if (starts(pattern, end, ':', ']')) {
                std::string name;
                for (std::size_t k = i + 2; k < end; ++k) name += static_cast<char>(pattern[k]);
                bool known;
                if (mode.in_class(name, raw, known)) found = true;
                if (!known) return SetForm::broken;
                i = end + 2;
                continue;
            }
        }
        if (starts(pattern, i, '[', '=') && i + 5 <= pattern.size() && starts(pattern, i + 3, '=', ']')) {
            if (pattern[i + 2] == raw) found = true;
            i += 5;
            continue;
        }
        // A unit, or `[.x.]` the unit x, alone or starting a range: a
        // plain unit and a range ignore case, `[.x.]` alone does not.
        char32_t low, high;
        bool symbol;
        std::size_t after;
        if (!set_unit(pattern, i, low, symbol, after)) return SetForm::broken;
        if (after + 1 < pattern.size() && pattern[after] == '-' && pattern[after + 1] != ']') {
            bool end_symbol;
            if (!set_unit(pattern, after + 1, high, end_symbol, after)) return SetForm::broken;
            if (mode.fold(low) <= c && c <= mode.fold(high)) found = true;
        } else if (after + 1 == pattern.size() && pattern[after] == '-') {
            return SetForm::broken;
        } else if (symbol ? low == raw : mode.fold(low) == c) {
            found = true;
        }
        i = after;
    }
    matched = found != negated;
    next = i + 1;
    return SetForm::set;
}

// A text's units as the matcher reads them: bytes as they stand, ASCII
// text lowered as folding lowers it, or characters already folded.
struct RawBytes {
    std::string_view text;
    std::size_t size() const { return text.size(); }
    char32_t operator[](std::size_t i) const { return static_cast<unsigned char>(text[i]); }
};
struct LoweredAscii {
    std::string_view text;
    std::size_t size() const { return text.size(); }
    char32_t operator[](std::size_t i) const { return static_cast<unsigned char>(ascii_lower(text[i])); }
};

// What each `[` and `*` of a pattern's units starts, read once, and the
// fewest units a text it matches has: each element but `*` takes one.
void read_steps(Units pattern, Mode mode, FindPattern::Steps& steps) {
    steps.form.assign(pattern.size(), static_cast<std::uint8_t>(SetForm::plain));
    steps.next.assign(pattern.size(), 0);
    steps.fewest = 0;
    // A `[` after the last `]` closes no set, and where the pattern does
    // not end in a `-` (a range cut short) it is a plain unit: no need to
    // read on.
    const std::size_t last_close = !pattern.empty() && pattern.back() == '-' ? pattern.size() : pattern.rfind(U']');
    for (std::size_t p = 0; p < pattern.size();) {
        if (pattern[p] == '*') {
            std::size_t last = p;
            while (last + 1 < pattern.size() && pattern[last + 1] == '*') ++last;
            for (std::size_t q = p; q <= last; ++q) steps.next[q] = last;
            p = last + 1;
            continue;
        }
        ++steps.fewest;
        std::size_t next = p + 1;
        if (pattern[p] == '[' && last_close != Units::npos && last_close > p) {
            bool unused;
            const SetForm form = match_set(pattern, p, 0, mode, unused, next);
            steps.form[p] = static_cast<std::uint8_t>(form);
            if (form == SetForm::broken) steps.fewest = SIZE_MAX;  // it matches nothing
            if (form != SetForm::set) next = p + 1;
        }
        steps.next[p] = next;
        if (steps.fewest == SIZE_MAX) return;
        p = next;
    }
}

template <typename Text>
bool units_match(Units pattern, const FindPattern::Steps& steps, const Text& text, Mode mode) {
    if (text.size() < steps.fewest) return false;  // a text too short, however long the pattern
    // Each element but `*` takes one unit, so on a mismatch it is enough
    // to let the last `*` take one unit more and go on from there.
    std::size_t p = 0, t = 0;
    std::size_t star = Units::npos, star_text = 0;
    while (t < text.size()) {
        bool step = false;
        std::size_t next = p + 1;
        if (p < pattern.size()) {
            char32_t pc = pattern[p];
            if (pc == '*') {
                star = steps.next[p];  // a run of them is one
                p = star + 1;
                star_text = t;
                continue;
            }
            bool in_set = false;
            SetForm form = pc == '[' ? static_cast<SetForm>(steps.form[p]) : SetForm::plain;
            if (form == SetForm::broken) return false;
            if (form == SetForm::set) {
                match_set(pattern, p, text[t], mode, in_set, next);
                step = in_set;
            } else {
                next = p + 1;
                step = pc == '?' || mode.fold(pc) == mode.fold(text[t]);
            }
        }
        if (step) {
            p = next;
            ++t;
        } else if (star != Units::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    if (p < pattern.size() && pattern[p] == '*') p = steps.next[p] + 1;
    return p == pattern.size();
}

void byte_units(std::string_view text, std::u32string& units) {
    units.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) units[i] = static_cast<unsigned char>(text[i]);
}

// The text's folded characters, or false when it is no valid UTF-8.
bool char_units(std::string_view text, std::u32string& units, std::string& folded) {
    if (!unicode_fold(text, folded)) return false;
    if (is_ascii(folded)) {
        byte_units(folded, units);
        return true;
    }
    return unicode_decode(folded, units);
}

// Room reused from match to match.
std::u32string text_units;
std::string folded_text;

}  // namespace

namespace {

bool is_wild(char32_t c) { return c == '*' || c == '?' || c == '[' || c == ']'; }

// The literal runs of a pattern's folded characters that every ASCII text
// it matches shows, in lower case: each unit but `*` takes exactly one of
// the text's, so a run before the first wild unit starts the text, one
// after the last ends it, and, where no set makes runs hard to tell, any
// run stands in it somewhere. A run stops at a unit that is not ASCII.
void find_literals(Units chars, Units bytes, FindPattern& out) {
    auto run_from = [&](std::size_t at, std::size_t end) {
        std::string run;
        while (at < end && !is_wild(chars[at]) && chars[at] < 128) run += static_cast<char>(chars[at++]);
        return run;
    };
    // The head also as the pattern's bytes have it, for a text matched
    // over bytes.
    std::size_t head = 0;
    while (head < chars.size() && head < bytes.size() && !is_wild(chars[head]) && chars[head] < 128 &&
           bytes[head] < 128 && ascii_lower(static_cast<char>(bytes[head])) == static_cast<char>(chars[head]))
        ++head;
    out.ascii_head = run_from(0, head);
    std::size_t last = chars.size();
    while (last > 0 && !is_wild(chars[last - 1])) --last;
    if (last > 0) {  // some wild unit: the run after it
        std::size_t from = chars.size();
        while (from > last && chars[from - 1] < 128) --from;
        out.ascii_tail = run_from(from, chars.size());
    }
    if (Units(chars).find(U'[') != Units::npos) return;
    for (std::size_t at = 0; at < chars.size(); ++at) {
        if (at > 0 && !is_wild(chars[at - 1])) continue;
        std::string run = run_from(at, chars.size());
        if (run.size() > out.ascii_part.size()) out.ascii_part = std::move(run);
    }
}

bool lowered_equal(const char* text, std::string_view lower) {
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (ascii_lower(text[i]) != lower[i]) return false;
    return true;
}

// Whether an ASCII text shows the pattern's literal runs where it must.
bool may_match_ascii(const FindPattern& pattern, std::string_view text) {
    const std::string& head = pattern.ascii_head;
    const std::string& tail = pattern.ascii_tail;
    const std::string& part = pattern.ascii_part;
    if (text.size() < head.size() || text.size() < tail.size()) return false;
    if (!lowered_equal(text.data(), head)) return false;
    if (!lowered_equal(text.data() + text.size() - tail.size(), tail)) return false;
    if (part.empty() || part.size() == head.size()) return true;  // the part is the head
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (lowered_equal(text.data() + at, part)) return true;
    return false;
}

}  // namespace

void compile_pattern(std::string_view pattern, FindPattern& out) {
    out.text.assign(pattern);
    byte_units(pattern, out.bytes);
    out.has_chars = char_units(pattern, out.chars, folded_text);
    out.whole_path = pattern.find('/') != std::string_view::npos;
    out.ascii_head.clear();
    out.ascii_tail.clear();
    out.ascii_part.clear();
    if (out.has_chars) find_literals(out.chars, out.bytes, out);
    read_steps(out.bytes, Mode{true}, out.byte_steps);
    if (out.has_chars) read_steps(out.chars, Mode{false}, out.char_steps);
}

bool pattern_matches(const FindPattern& pattern, std::string_view text) {
    if (refused_by_head(pattern, text)) return false;
    if (pattern.has_chars) {
        // ASCII needs no composing, and folding lowers its letters.
        if (is_ascii(text))
            return may_match_ascii(pattern, text) &&
                   units_match(pattern.chars, pattern.char_steps, LoweredAscii{text}, Mode{false});
        if (char_units(text, text_units, folded_text))
            return units_match(pattern.chars, pattern.char_steps, Units(text_units), Mode{false});
    }
    return units_match(pattern.bytes, pattern.byte_steps, RawBytes{text}, Mode{true});
}

bool pattern_matches(std::string_view pattern, std::string_view text) {
    FindPattern compiled;
    compile_pattern(pattern, compiled);
    return pattern_matches(compiled, text);
}
