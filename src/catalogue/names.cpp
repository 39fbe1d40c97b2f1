// The names file beside the catalogue: one LF line for every entry whose
// host name is not its DOS name in lower case, "LABEL\tPATH\tHOST", with
// the host name escaped so that a line never holds a control code.
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"

bool split_names_line(std::string_view line, NamesLine& out) {
    std::size_t first = line.find('\t');
    if (first == std::string_view::npos) return false;
    std::size_t second = line.find('\t', first + 1);
    if (second == std::string_view::npos) return false;
    out.label = line.substr(0, first);
    out.path = line.substr(first + 1, second - first - 1);
    out.host = line.substr(second + 1);
    return true;
}

// ---- the walk's lines ----

void NameLines::add(std::string_view path, std::string_view host) {
    starts_.push_back(text_.size());
    text_.append(path);
    text_ += '\t';
    append_escaped(text_, host);
    text_ += '\n';
}

void NameLines::sort() {
    std::sort(starts_.begin(), starts_.end(), [this](std::size_t a, std::size_t b) {
        return line_at(a) < line_at(b);
    });
}

std::string_view NameLines::line_at(std::size_t start) const {
    const char* begin = text_.data() + start;
    const char* end = static_cast<const char*>(std::memchr(begin, '\n', text_.size() - start));
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

void NameLines::clear() {
    std::string().swap(text_);
    std::vector<std::size_t>().swap(starts_);
}

// ---- the update ----

bool merge_names(TextReader* old, std::string_view label, const NameLines& walk, TextWriter& out,
                 bool (*kept)(std::string_view directory), std::size_t& written) {
    std::string prefix(label);
    prefix += '\t';
    written = 0;
    std::size_t next = 0;
    std::string line;
    std::string text;
    auto write_walk_line = [&](std::string_view tail) {
        text.assign(prefix);
        text.append(tail);
        text += '\n';
        out.write(text);
        ++written;
    };
    while (old != nullptr && old->read_line(line)) {
        if (line.empty()) continue;
        bool own = line.compare(0, prefix.size(), prefix) == 0;
        if (own) {
            // This disk's line: kept only where the walk could not look.
            NamesLine parts;
            if (!split_names_line(line, parts)) continue;
            std::size_t cut = parts.path.rfind('\\');
            std::string_view directory = parts.path.substr(0, cut == 0 ? 1 : cut);
            if (cut == std::string_view::npos || !kept(directory)) continue;
        }
        while (next < walk.size()) {
            std::string_view tail = walk[next];
            int order = compare_text(std::string_view(line).substr(0, prefix.size()), prefix);
            if (order == 0) order = compare_text(std::string_view(line).substr(prefix.size()), tail);
            if (order < 0) break;
            write_walk_line(tail);
            ++next;
        }
        line += '\n';
        out.write(line);
        ++written;
    }
    for (; next < walk.size(); ++next) write_walk_line(walk[next]);
    return old == nullptr || !old->failed();
}
