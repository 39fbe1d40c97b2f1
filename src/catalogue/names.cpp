// The names file's update: the disk's lines of this walk put in place of
// its old ones, every other line kept.
#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"

bool merge_names(TextReader* old, std::string_view label, const NameLines& walk, TextWriter& out,
                 std::size_t& written) {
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
            if (cut == std::string_view::npos || !in_unread_directory(directory)) continue;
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
