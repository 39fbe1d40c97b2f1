// The checksum file's lines: their form, one label's lines held for look-up,
// and the file's new text at an update.
#include <algorithm>

#include "contents/contents.hpp"

namespace {

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 20) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Lower-case hex digits, by byte (a table: the checksum file's readers
// test every digit of every line).
constexpr std::array<std::uint8_t, 256> hex_digits = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = 1;
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = 1;
    return t;
}();

bool is_digest(std::string_view text) {
    if (text.size() != digest_hex_width) return false;
    unsigned all = 1;
    for (char c : text) all &= hex_digits[static_cast<unsigned char>(c)];
    return all != 0;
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

Status open_sum_file(const std::string& path, std::unique_ptr<TextReader>& in) {
    Status opened = dos->open_read(path, in);
    if (opened) in->ctrl_z_as_byte();
    return opened;
}

bool is_label_sum_line(std::string_view line, std::string_view label) {
    if (line.size() <= label.size() || line[label.size()] != '\t') return false;
    for (std::size_t i = 0; i < label.size(); ++i)
        if (ascii_upper(line[i]) != ascii_upper(label[i])) return false;
    return true;
}

namespace {

// The path of a sum line (after its label and tab), up to its tab, and
// the same upper-cased, as paths are compared.
std::string_view path_of(std::string_view line) {
    std::string_view rest = line.substr(label_width + 1);
    return rest.substr(0, rest.find('\t'));
}
std::string path_key(std::string_view line) { return ascii_upper_text(path_of(line)); }

// The label's lines of a checksum file, wherever they stand (a file edited
// by hand need not be sorted, nor in upper case), each given to each in
// the file's order; false when it could not be read to its end.
template <typename Each>
bool each_label_line(TextReader& in, std::string_view label, Each each) {
    std::string_view line;
    while (in.read_line(line))
        if (is_label_sum_line(line, label)) each(line);
    return !in.failed();
}

}  // namespace

bool LabelSums::read(TextReader& in, std::string_view label) {
    lines_.clear();
    bool whole = each_label_line(in, label, [&](std::string_view line) {
        SumLine parts;
        if (split_sum_line(line, parts)) lines_.push_back({path_key(line), std::string(line)});
    });
    if (!whole) {
        clear();
        return false;
    }
    // In order of their paths, the file's order kept among equal ones.
    std::stable_sort(lines_.begin(), lines_.end(), [](const Held& a, const Held& b) { return a.path < b.path; });
    return true;
}

const std::string* LabelSums::find(std::string_view path, std::string_view stamp, std::uint64_t size) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), path,
                               [](const Held& held, std::string_view p) { return held.path < p; });
    for (; it != lines_.end() && it->path == path; ++it) {
        SumLine parts;
        if (split_sum_line(it->line, parts) && parts.stamp == stamp && parts.size == size) return &it->line;
    }
    return nullptr;
}

// ---- the new text ----

namespace {

// Whether a line begins with a label field and its tab, as every line of
// the file does.
bool of_a_label(std::string_view line) { return line.size() > label_width && line[label_width] == '\t'; }

// The label's new lines sorted by their bytes, each once.
void sort_lines(std::vector<std::string>& lines) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}

// Writes the file's new text: every line of another label as it stands and
// in its place, and in place of label's lines (wherever they stood) the
// lines new_lines makes from them, where they sort among the others. With
// with_old false, new_lines is given none (and the file is read once).
bool rewrite_label(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written, bool with_old,
                   const std::function<std::vector<std::string>(const std::vector<std::string>&)>& new_lines) {
    written = 0;
    std::vector<std::string> old_lines;
    if (old != nullptr && with_old) {
        std::unique_ptr<TextReader> scan = old->lines_from(0);
        if (!each_label_line(*scan, label, [&](std::string_view line) { old_lines.emplace_back(line); })) return false;
    }
    std::vector<std::string> lines = new_lines(old_lines);
    sort_lines(lines);
    std::string bound(label);
    bound += '\t';
    bool placed = false;
    auto place = [&] {
        for (std::string& l : lines) {
            l += '\n';
            out.write(l);
        }
        written += lines.size();
        placed = true;
    };
    if (old != nullptr) {
        // The lines of other labels copied, up to the first that sorts
        // after label's; label's own are left out, and so is what is no
        // label's line at all (an empty line, a Ctrl-Z an editor added).
        auto other = [&](std::string_view text) { return of_a_label(text) && !is_label_sum_line(text, label); };
        std::string_view line;
        bool more = true;
        while (more) {
            more = old->copy_lines(
                line,
                [&](std::string_view text) {
                    const bool copied = other(text) && (placed || text < bound);
                    written += copied;
                    return copied;
                },
                out, LetterCase::as_is);
            if (!more || !other(line)) continue;
            place();
            out.write_line(line);
            ++written;
        }
        if (old->failed()) return false;
    }
    if (!placed) place();
    return true;
}

}  // namespace

namespace {

// This disk's new lines, from its old ones: each file with the checksum
// read now, else its old line, and the old lines where the walk could not
// look.
std::vector<std::string> new_label_lines(std::string_view label, const std::vector<std::string>& old_lines) {
    std::vector<std::string> lines;
    struct Old {
        std::string path;  // upper case
        const std::string* line;
    };
    std::vector<Old> sorted_old;
    sorted_old.reserve(old_lines.size());
    for (const std::string& l : old_lines) sorted_old.push_back({path_key(l), &l});
    std::stable_sort(sorted_old.begin(), sorted_old.end(), [](const Old& a, const Old& b) { return a.path < b.path; });
    auto find_old = [&](const DiskSums::File& f) -> const std::string* {
        auto it = std::lower_bound(sorted_old.begin(), sorted_old.end(), std::string_view(f.path),
                                   [](const Old& o, std::string_view p) { return o.path < p; });
        for (; it != sorted_old.end() && it->path == f.path; ++it) {
            SumLine parts;
            if (split_sum_line(*it->line, parts) && parts.stamp == f.stamp && parts.size == f.size) return it->line;
        }
        return nullptr;
    };
    for (const DiskSums::File& f : disk_sums.files) {
        if (f.read) {
            lines.push_back(sum_line(label, f.path, f.stamp, f.size, f.digest));
        } else if (const std::string* had = find_old(f)) {
            // Written as this run writes a line (a line edited into lower
            // case comes back in upper case, in its sorted place).
            SumLine parts;
            split_sum_line(*had, parts);
            lines.push_back(sum_line(label, f.path, f.stamp, f.size, parts.digest));
        }
    }
    // What lies where the walk could not look is not known to be gone.
    for (const Old& o : sorted_old) {
        SumLine parts;
        if (!split_sum_line(*o.line, parts)) continue;
        const std::size_t cut = o.path.rfind('\\');
        const std::string_view directory = std::string_view(o.path).substr(0, cut == 0 ? 1 : cut);
        if (cut != std::string::npos && in_unread_directory(directory)) lines.push_back(*o.line);
    }
    return lines;
}

}  // namespace

bool merge_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written) {
    return rewrite_label(old, label, out, written, true,
                         [&](const std::vector<std::string>& old_lines) { return new_label_lines(label, old_lines); });
}

bool sums_unchanged(TextReader& old, std::string_view label) {
    // The label's lines as they stand, and whether they stand together
    // where they sort (as merge_sums would write them).
    std::vector<std::string> old_lines;
    std::string bound(label);
    bound += '\t';
    bool in_place = true, after = false;
    std::string_view line;
    while (old.read_line(line)) {
        if (!of_a_label(line)) return false;  // the rewrite leaves it out
        if (is_label_sum_line(line, label)) {
            in_place = in_place && !after;
            old_lines.emplace_back(line);
        } else if (line < bound) {
            in_place = in_place && old_lines.empty();
        } else {
            after = true;
        }
    }
    if (old.failed() || !in_place) return false;
    std::vector<std::string> lines = new_label_lines(label, old_lines);
    sort_lines(lines);
    return lines == old_lines;
}

bool remove_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written) {
    return rewrite_label(old, label, out, written, false,
                         [](const std::vector<std::string>&) { return std::vector<std::string>{}; });
}
