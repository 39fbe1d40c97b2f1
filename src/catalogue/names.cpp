// The names file's update: the disk's lines of this walk put in place of
// its old ones, every other line kept.
#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"

bool merge_names(TextReader* old, std::string_view label, std::string_view identity, const NameLines& walk,
                 TextWriter& out, std::size_t& written) {
    std::string prefix(label);
    prefix += '\t';
    written = 0;
    // The disk's new lines without their label: its identity line's, which
    // sorts first, then the walk's.
    std::string identity_tail;
    if (!identity.empty()) {
        identity_tail = '\t';
        identity_tail.append(identity);
    }
    const std::size_t first_walk = identity.empty() ? 0 : 1;
    const std::size_t count = first_walk + walk.size();
    auto tail_at = [&](std::size_t i) {
        return i < first_walk ? std::string_view(identity_tail) : walk[i - first_walk];
    };
    std::size_t next = 0;
    std::string line;
    std::string text;
    auto write_new_line = [&](std::string_view tail) {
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
            NamesLine parts;
            if (!split_names_line(line, parts)) continue;
            if (is_identity_line(parts)) {
                // Replaced by the disk's identity; kept when it has none.
                if (!identity.empty()) continue;
            } else {
                // A line of an entry: kept only where the walk could not look.
                std::size_t cut = parts.path.rfind('\\');
                std::string_view directory = parts.path.substr(0, cut == 0 ? 1 : cut);
                if (cut == std::string_view::npos || !in_unread_directory(directory)) continue;
            }
        }
        while (next < count) {
            std::string_view tail = tail_at(next);
            int order = compare_text(std::string_view(line).substr(0, prefix.size()), prefix);
            if (order == 0) order = compare_text(std::string_view(line).substr(prefix.size()), tail);
            if (order < 0) break;
            write_new_line(tail);
            ++next;
        }
        line += '\n';
        out.write(line);
        ++written;
    }
    for (; next < count; ++next) write_new_line(tail_at(next));
    return old == nullptr || !old->failed();
}
