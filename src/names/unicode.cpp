// Real names put in one form for comparing them ignoring case: Unicode's
// composed form and default case folding, through utf8proc. The only file
// that calls it.
#include <utf8proc.h>

#include <cstdlib>

#include "platform/utf8.hpp"
#include "program/program.hpp"

bool unicode_fold(std::string_view text, std::string& folded) {
    folded.clear();
    if (is_ascii(text)) {  // NFC leaves ASCII as it is, and folding lowers its letters
        folded.assign(text);
        ascii_lower_case(folded.data(), folded.data() + folded.size());
        return true;
    }
    utf8proc_uint8_t* out = nullptr;
    utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &out, static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
    if (length < 0) return false;  // not valid UTF-8
    folded.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    std::free(out);
    return true;
}

bool unicode_decode(std::string_view text, std::u32string& units) {
    units.clear();
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t code;
        utf8proc_ssize_t used = utf8proc_iterate(at, left, &code);
        if (used <= 0) return false;
        units.push_back(static_cast<char32_t>(code));
        at += used;
        left -= used;
    }
    return true;
}

// The classes as the C.UTF-8 locale has them, from Unicode's categories.
bool unicode_in_class(std::string_view name, char32_t code, bool& known) {
    known = true;
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(code));
    const bool alpha = (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) ||
                       category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_NL;
    const bool space =
        category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
    const bool control =
        category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
    const bool print = !control && category != UTF8PROC_CATEGORY_CS && category != UTF8PROC_CATEGORY_CN;
    const bool graph = print && !space;
    if (name == "alpha" || name == "alnum") return alpha;
    if (name == "upper") return category == UTF8PROC_CATEGORY_LU;
    if (name == "lower") return category == UTF8PROC_CATEGORY_LL;
    if (name == "digit" || name == "xdigit") return false;  // only ASCII digits are digits
    if (name == "space") return space;
    if (name == "blank") return category == UTF8PROC_CATEGORY_ZS;
    if (name == "cntrl") return control;
    if (name == "graph") return graph;
    if (name == "print") return print;
    if (name == "punct") return graph && !alpha;
    known = false;
    return false;
}
