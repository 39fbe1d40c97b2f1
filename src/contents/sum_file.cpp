// The checksum file's lines: their form, one label's lines held for look-up,
// and the file's new text at an update.
#include <algorithm>

#include "contents/contents.hpp"

namespace {

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 20) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_digest(std::string_view text) {
    return text.size() == digest_hex_width && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

bool split_sum_line(std::string_view line, SumLine& out) {
    std::string_view fields[5];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t tab = line.find('\t', at);
        if (tab == std::string_view::npos) return false;
        fields[i] = line.substr(at, tab - at);
        at = tab + 1;
    }
    fields[4] = line.substr(at);
    if (fields[0].size() != label_width || fields[1].empty() || fields[2].size() != sum_stamp_width ||
        !all_digits(fields[3]) || !is_digest(fields[4]))
        return false;
    std::uint64_t size = 0;
    for (char c : fields[3]) {
        const std::uint64_t next = size * 10 + static_cast<unsigned>(c - '0');
        if (next / 10 != size) return false;  // wider than any size
        size = next;
    }
    out.label = fields[0];
    out.path = fields[1];
    out.stamp = fields[2];
    out.size = size;
    out.digest = fields[4];
    return true;
}

std::string digest_hex(const Digest& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string text(digest_hex_width, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    return text;
}

std::string sum_line(std::string_view label, std::string_view path, std::string_view stamp, std::uint64_t size,
                     std::string_view digest) {
    std::string line(label);
    line += '\t';
    line.append(path);
    line += '\t';
    line.append(stamp);
    line += '\t';
    line += std::to_string(size);
    line += '\t';
    line.append(digest);
    return line;
}

std::string_view line_stamp(std::string_view line) {
    if (line.size() < stamp_column + sum_stamp_width) return {};
    return line.substr(stamp_column, sum_stamp_width);
}

bool size_field_is(std::string_view line, std::uint64_t size) {
    if (line.size() < size_column + size_width) return false;
    std::string_view field = line.substr(size_column, size_width);
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    std::string written = number_text(size, size_width);
    std::string shown(field.substr(first));
    upper_case(shown);
    upper_case(written);
    return shown == written;
}

// ---- one label's lines ----

namespace {

// The label's lines in a checksum file sorted by bytes; each line with its
// LF ended.
template <typename Each>
bool each_label_line(TextReader& in, std::string_view label, Each each) {
    std::string prefix(label);
    prefix += '\t';
    std::string_view line;
    std::size_t passed = 0;
    for (bool more = in.pass_lines_before(prefix, false, nullptr, passed, line); more; more = in.read_line(line)) {
        if (line.empty()) continue;
        if (line.compare(0, prefix.size(), prefix) != 0) break;
        each(line);
    }
    return !in.failed();
}

// The path of a line of the label (after its label and tab), up to its tab.
std::string_view path_of(std::string_view line) {
    std::string_view rest = line.substr(label_width + 1);
    return rest.substr(0, rest.find('\t'));
}

}  // namespace

bool LabelSums::read(TextReader& in, std::string_view label) {
    lines_.clear();
    bool whole = each_label_line(in, label, [&](std::string_view line) {
        SumLine parts;
        if (split_sum_line(line, parts)) lines_.emplace_back(line);
    });
    if (!whole) {
        clear();
        return false;
    }
    // Held in order of their paths (a file sorted by bytes is, but for
    // paths that run on past a shorter one, which a tab ends first).
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const std::string& a, const std::string& b) { return path_of(a) < path_of(b); });
    return true;
}

const std::string* LabelSums::find(std::string_view path, std::string_view stamp, std::uint64_t size) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), path,
                               [](const std::string& line, std::string_view p) { return path_of(line) < p; });
    for (; it != lines_.end() && path_of(*it) == path; ++it) {
        SumLine parts;
        if (split_sum_line(*it, parts) && parts.stamp == stamp && parts.size == size) return &*it;
    }
    return nullptr;
}

// ---- the new text ----

namespace {

// Writes the file's new text with label's lines replaced by the lines
// new_lines makes from the old ones.
bool rewrite_label(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written,
                   const std::function<std::vector<std::string>(const std::vector<std::string>&)>& new_lines) {
    std::string prefix(label);
    prefix += '\t';
    written = 0;
    std::vector<std::string> old_lines;
    std::string_view line;
    std::size_t copied = 0;
    bool more = old != nullptr && old->pass_lines_before(prefix, false, &out, copied, line);
    while (more && line.compare(0, prefix.size(), prefix) == 0) {
        old_lines.emplace_back(line);
        do {
            more = old->read_line(line);
        } while (more && line.empty());
    }
    std::vector<std::string> lines = new_lines(old_lines);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (std::string& l : lines) {
        l += '\n';
        out.write(l);
    }
    written = lines.size();
    if (more) {
        std::string text(line);
        text += '\n';
        out.write(text);
        ++written;
        old->pass_lines_before({}, true, &out, copied, line);
    }
    written += copied;
    return old == nullptr || !old->failed();
}

}  // namespace

namespace {

// This disk's new lines, from its old ones: each file with the checksum
// read now, else its old line, and the old lines where the walk could not
// look.
std::vector<std::string> new_label_lines(std::string_view label, const std::vector<std::string>& old_lines) {
    std::vector<std::string> lines;
    std::vector<std::string> sorted_old = old_lines;
    std::stable_sort(sorted_old.begin(), sorted_old.end(),
                     [](const std::string& a, const std::string& b) { return path_of(a) < path_of(b); });
    auto find_old = [&](const DiskSums::File& f) -> const std::string* {
        auto it = std::lower_bound(sorted_old.begin(), sorted_old.end(), std::string_view(f.path),
                                   [](const std::string& line, std::string_view p) { return path_of(line) < p; });
        for (; it != sorted_old.end() && path_of(*it) == f.path; ++it) {
            SumLine parts;
            if (split_sum_line(*it, parts) && parts.stamp == f.stamp && parts.size == f.size) return &*it;
        }
        return nullptr;
    };
    for (const DiskSums::File& f : disk_sums.files) {
        if (f.read) {
            lines.push_back(sum_line(label, f.path, f.stamp, f.size, f.digest));
        } else if (const std::string* had = find_old(f)) {
            lines.push_back(*had);
        }
    }
    // What lies where the walk could not look is not known to be gone.
    for (const std::string& l : old_lines) {
        SumLine parts;
        if (!split_sum_line(l, parts)) continue;
        const std::size_t cut = parts.path.rfind('\\');
        const std::string_view directory = parts.path.substr(0, cut == 0 ? 1 : cut);
        if (cut != std::string_view::npos && in_unread_directory(directory)) lines.emplace_back(l);
    }
    return lines;
}

}  // namespace

bool merge_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written) {
    return rewrite_label(old, label, out, written,
                         [&](const std::vector<std::string>& old_lines) { return new_label_lines(label, old_lines); });
}

bool sums_unchanged(TextReader& old, std::string_view label) {
    std::vector<std::string> old_lines;
    bool whole = each_label_line(old, label, [&](std::string_view line) { old_lines.emplace_back(line); });
    std::string_view rest;
    while (whole && old.read_line(rest)) {
    }
    if (!whole || old.failed()) return false;
    std::vector<std::string> lines = new_label_lines(label, old_lines);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines == old_lines;
}

bool remove_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written) {
    return rewrite_label(old, label, out, written,
                         [](const std::vector<std::string>&) { return std::vector<std::string>{}; });
}
