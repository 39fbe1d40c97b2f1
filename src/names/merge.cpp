// The names file's update: the disk's lines of this walk put in place of
// its old ones, every other line kept.
#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"
#include "names/names.hpp"

bool merge_names(TextReader* old, std::string_view label, std::string_view identity, const NameLines& walk,
                 TextWriter& out, std::size_t& written) {
    const std::string prefix = names_label_prefix(label);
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
    // The lines of the labels before this one are copied in runs, this
    // label's are looked at one by one, and the rest is copied in runs
    // again.
    LabelLines lines(old, label, &out);
    std::string_view line;
    while (lines.next(line)) {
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
    }
    for (; next < count; ++next) write_new_line(tail_at(next));
    if (lines.after(line)) {
        write_old_line(line);
        lines.copy_rest();
    }
    written += lines.copied();
    return old == nullptr || !old->failed();
}
