// Host names in text: read one character at a time, and escaped so that
// no name can put a control code on a line or the screen.
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::size_t host_char_at(std::string_view text, std::size_t i, bool& c1) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    c1 = false;
    if (c < 0x80) return 1;
    std::size_t length;
    std::uint32_t code;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        code = c & 0x07;
    } else {
        length = 0;  // a continuation byte on its own, or no lead byte
        code = 0;
    }
    bool whole = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
        whole = (byte(i + k) & 0xC0) == 0x80;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and codes past Unicode are no characters.
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (whole && code >= least[length] && (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF) {
        c1 = code <= 0x9F;
        return length;
    }
    c1 = c <= 0x9F;
    return 1;
}

void append_escaped(std::string& out, std::string_view host) {
    static const char digits[] = "0123456789abcdef";
    auto plain = [](unsigned char c) { return c >= 32 && c < 127 && c != '\\'; };
    auto hex = [&](unsigned char c) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    for (std::size_t i = 0; i < host.size(); ++i) {
        // Most names are plain throughout: runs go across whole.
        std::size_t run = i;
        while (run < host.size() && plain(static_cast<unsigned char>(host[run]))) ++run;
        out.append(host.data() + i, run - i);
        if (run == host.size()) break;
        i = run;
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (c >= 0x80) {
            // A character stands unless a terminal would take it for a
            // command.
            bool c1;
            std::size_t length = host_char_at(host, i, c1);
            if (c1) {
                for (std::size_t k = 0; k < length; ++k) hex(static_cast<unsigned char>(host[i + k]));
            } else {
                out.append(host.data() + i, length);
            }
            i += length - 1;
            continue;
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: hex(c);
        }
    }
}

std::string escaped(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    append_escaped(out, host);
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        char e = text[i + 1];
        if (e == '\\' || e == 't' || e == 'n' || e == 'r') {
            out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : '\\';
            ++i;
        } else if (e == 'x' && i + 3 < text.size() && hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 3;
        } else {
            out += c;  // no escape that is ever written: the byte stands
        }
    }
    return out;
}
