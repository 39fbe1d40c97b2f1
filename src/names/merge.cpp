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
    std::string text;
    auto write_new_line = [&](std::string_view tail) {
        text.assign(prefix);
        text.append(tail);
        text += '\n';
        out.write(text);
        ++written;
    };
    auto write_old_line = [&](std::string_view line) {
        text.assign(line);
        text += '\n';
        out.write(text);
        ++written;
    };
    // The file is in byte order (it is written so): the lines of the
    // labels before this one are copied in runs, this label's are looked
    // at one by one, and the rest is copied in runs again.
    std::string_view line;
    std::size_t copied = 0;
    bool more = old != nullptr && old->pass_lines_before(prefix, false, &out, copied, line);
    while (more && line.compare(0, prefix.size(), prefix) == 0) {
        NamesLine parts;
        bool keep = split_names_line(line, parts);
        if (keep && is_identity_line(parts)) {
            // Replaced by the disk's identity; kept when it has none.
            keep = identity.empty();
        } else if (keep) {
            // A line of an entry: kept only where the walk could not look.
            std::size_t cut = parts.path.rfind('\\');
            std::string_view directory = parts.path.substr(0, cut == 0 ? 1 : cut);
            keep = cut != std::string_view::npos && in_unread_directory(directory);
        }
        if (keep) {
            for (; next < count && compare_text(line.substr(prefix.size()), tail_at(next)) >= 0; ++next)
                write_new_line(tail_at(next));
            write_old_line(line);
        }
        do {
            more = old->read_line(line);
        } while (more && line.empty());
    }
    for (; next < count; ++next) write_new_line(tail_at(next));
    if (more) {
        write_old_line(line);
        old->pass_lines_before({}, true, &out, copied, line);
    }
    written += copied;
    return old == nullptr || !old->failed();
}
