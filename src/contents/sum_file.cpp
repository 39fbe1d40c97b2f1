// The checksum file's lines: their form, one label's lines held for look-up,
// and the file's new text at an update.
#include <algorithm>
#include <cstring>

#include "contents/contents.hpp"

namespace {

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 20) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 64 lower-case hex digits. Tested without a branch or a table, so that
// the compiler can take many bytes at a time (the checksum file's readers
// test every digit of every line).
bool is_digest(std::string_view text) {
    if (text.size() != digest_hex_width) return false;
    unsigned all = 1;
    for (std::size_t i = 0; i < digest_hex_width; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        all &= static_cast<unsigned>(static_cast<unsigned char>(c - '0') < 10) |
               static_cast<unsigned>(static_cast<unsigned char>(c - 'a') < 6);
    }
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

namespace {

// Whether a line's size field is as this run writes it, without leading
// zeros.
bool size_as_written(const SumLine& parts) {
    const char* field = parts.stamp.data() + sum_stamp_width + 1;
    return field[0] != '0' || field + 2 == parts.digest.data();
}

}  // namespace

namespace {

void write_hex(const Digest& digest, char* text) {
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
}

// The decimal digits of value, written at the end of digits.
std::string_view decimal(std::uint64_t value, char (&digits)[24]) {
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::string_view(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

void write_sum_line(std::string& line, std::string_view label, std::string_view path, std::string_view stamp,
                    std::uint64_t size, std::string_view digest) {
    char digits[24];
    line.assign(label);
    line += '\t';
    line.append(path);
    line += '\t';
    line.append(stamp);
    line += '\t';
    line.append(decimal(size, digits));
    line += '\t';
    line.append(digest);
}

}  // namespace

std::string digest_hex(const Digest& digest) {
    std::string text(digest_hex_width, '0');
    write_hex(digest, text.data());
    return text;
}

std::string sum_line(std::string_view label, std::string_view path, std::string_view stamp, std::uint64_t size,
                     std::string_view digest) {
    std::string line;
    write_sum_line(line, label, path, stamp, size, digest);
    return line;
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
    if (line.compare(0, label.size(), label) == 0) return true;  // as the program writes it
    for (std::size_t i = 0; i < label.size(); ++i)
        if (ascii_upper(line[i]) != ascii_upper(label[i])) return false;
    return true;
}

namespace {

// Whether a line begins with a label field and its tab, as every line of
// the file does.
bool of_a_label(std::string_view line) { return line.size() > label_width && line[label_width] == '\t'; }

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

// Reads in to its end, giving each of label's lines to each, and tells
// whether they stand together where they sort among the others' and every
// line is some label's, as merge_sums writes them; false when in could not
// be read to its end.
template <typename Each>
bool read_placed(TextReader& in, std::string_view label, bool& placed, Each each) {
    std::string bound(label);
    bound += '\t';
    bool in_place = true, after = false, labelled = true;
    std::size_t count = 0;
    std::string_view line;
    while (in.read_line(line)) {
        if (!of_a_label(line)) {
            labelled = false;  // the rewrite leaves it out
        } else if (is_label_sum_line(line, label)) {
            in_place = in_place && !after;
            each(line);
            ++count;
        } else if (line < bound) {
            in_place = in_place && count == 0;
        } else {
            after = true;
        }
    }
    placed = in_place && labelled;
    return !in.failed();
}

}  // namespace

bool LabelSums::read(TextReader& in, std::string_view label) {
    clear();
    if (!each_label_line(in, label, [&](std::string_view line) { add(line, label); })) {
        clear();
        return false;
    }
    index();
    return true;
}

namespace {

std::size_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

void LabelSums::add(std::string_view line, std::string_view label) {
    Held held;
    held.text = text_.keep(line);
    held.length = line.size();
    SumLine parts;
    if (split_sum_line(line, parts)) {
        held.well_formed = true;
        held.size = parts.size;
        held.key = held.text + (parts.path.data() - line.data());
        held.key_length = parts.path.size();
        // A path edited into lower case is looked up by its upper case.
        const bool lower =
            std::any_of(parts.path.begin(), parts.path.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (lower) held.key = text_.keep(ascii_upper_text(parts.path));
        held.hash = key_hash(key_of(held));
        held.as_written = !lower && parts.label == label && size_as_written(parts);
    }
    lines_.push_back(held);
}

void LabelSums::index() {
    std::size_t capacity = 16;
    while (capacity < 2 * lines_.size()) capacity *= 2;
    table_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    std::vector<std::size_t> last;  // of each key, by its first line: its last line so far
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Held& held = lines_[i];
        if (!held.well_formed) continue;
        const std::string_view k = key_of(held);
        for (std::size_t slot = held.hash & mask;; slot = (slot + 1) & mask) {
            if (table_[slot] == 0) {
                table_[slot] = i + 1;
                break;
            }
            const std::size_t first = table_[slot] - 1;
            if (lines_[first].hash != held.hash || key(first) != k) continue;
            // Among lines of one path, the file's order.
            if (last.empty()) last.assign(lines_.size(), none);
            const std::size_t tail = last[first] == none ? first : last[first];
            lines_[tail].next = i;
            last[first] = i;
            break;
        }
    }
}

std::size_t LabelSums::find(std::string_view path, std::string_view stamp, std::uint64_t size) const {
    if (table_.empty()) return none;
    const std::size_t mask = table_.size() - 1;
    const std::size_t hash = key_hash(path);
    for (std::size_t slot = hash & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
        std::size_t i = table_[slot] - 1;
        if (lines_[i].hash != hash || key(i) != path) continue;
        for (; i != none; i = lines_[i].next) {
            const Held& h = lines_[i];
            const std::size_t stamp_at = h.key_length + label_width + 2;
            if (h.size == size && line(i).substr(stamp_at, sum_stamp_width) == stamp) return i;
        }
        return none;
    }
    return none;
}

// ---- the new text ----

namespace {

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
                   const std::function<std::vector<std::string>(const LabelSums&)>& new_lines) {
    written = 0;
    LabelSums old_lines;
    if (old != nullptr && with_old) {
        std::unique_ptr<TextReader> scan = old->lines_from(0);
        if (!old_lines.read(*scan, label)) return false;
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

// Whether a path lies in or below a directory the walk could not read,
// where what it names is not known to be gone.
bool where_walk_did_not_look(std::string_view path) {
    const std::size_t cut = path.rfind('\\');
    return cut != std::string_view::npos && in_unread_directory(path.substr(0, cut == 0 ? 1 : cut));
}
bool where_walk_did_not_look(const LabelSums& lines, std::size_t i) {
    return lines.well_formed(i) && where_walk_did_not_look(lines.key(i));
}

// The line of this disk's file i that old holds, none when none belongs
// to it; path is left holding the file's DOS path.
std::size_t line_of(const LabelSums& old, std::size_t i, std::string& path) {
    const WalkFiles& files = disk_sums.files;
    files.dos_path(i, path);
    return old.find(path, files.stamp(i), files.file_size(i));
}

// Makes file i's line as this run writes it, with that checksum; path is
// a room for its DOS path.
void write_file_line(std::string& line, std::string& path, std::string_view label, std::size_t i,
                     std::string_view digest) {
    const WalkFiles& files = disk_sums.files;
    files.dos_path(i, path);
    write_sum_line(line, label, path, files.stamp(i), files.file_size(i), digest);
}

// This disk's new lines, from its old ones: each file with the checksum
// read now, else its old line, and the old lines where the walk could not
// look.
std::vector<std::string> new_label_lines(std::string_view label, const LabelSums& old) {
    std::vector<std::string> lines;
    std::string line, path;
    auto read = disk_sums.read.begin();
    for (std::size_t i = 0; i < disk_sums.files.size(); ++i) {
        if (read != disk_sums.read.end() && read->first == i) {
            write_file_line(line, path, label, i, digest_hex(read->second));
            ++read;
        } else if (std::size_t had = line_of(old, i, path); had != LabelSums::none) {
            // Written as this run writes a line (a line edited into lower
            // case comes back in upper case, in its sorted place).
            write_file_line(line, path, label, i, old.digest(had));
        } else {
            continue;
        }
        lines.push_back(line);
    }
    for (std::size_t i = 0; i < old.size(); ++i)
        if (where_walk_did_not_look(old, i)) lines.emplace_back(old.line(i));
    return lines;
}

// Whether the new lines would be those held, in their order: none read
// now, and each held line sorted after the one before, and either a file's
// line as this run writes it or one kept where the walk could not look.
bool new_lines_are(const LabelSums& held) {
    if (!disk_sums.read.empty()) return false;  // a line that was not there
    for (std::size_t i = 1; i < held.size(); ++i)
        if (!(held.line(i - 1) < held.line(i))) return false;
    std::vector<bool> kept(held.size(), false);
    std::string path;
    for (std::size_t i = 0; i < disk_sums.files.size(); ++i) {
        const std::size_t j = line_of(held, i, path);
        if (j == LabelSums::none) continue;
        if (!held.as_written(j)) return false;
        kept[j] = true;
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        if (!kept[i] && !where_walk_did_not_look(held, i)) return false;
    return true;
}

// The checksum's 32 bytes from its 64 hex digits (checked already).
Digest digest_of(std::string_view hex) {
    // '0' to '9' are 30h to 39h, 'a' to 'f' 61h to 66h.
    auto value = [](char c) { return static_cast<std::uint8_t>((c & 15) + 9 * ((c >> 6) & 1)); };
    Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
    return digest;
}

}  // namespace

namespace {

// What a stretch of the checksum file tells of the disk's lines: for each
// of them (in the file's order) its form, the files it matches, and where
// the lines of the stretch stand.
struct SumsPart {
    static constexpr std::size_t none = std::size_t(-1);
    enum : std::uint8_t { well_formed = 1, as_written = 2, unread = 4 };
    std::vector<std::uint8_t> lines;  // of each of label's lines
    struct Match {
        std::size_t file, line;  // line: among the stretch's lines of label
        Digest digest;           // kept for --verify only
    };
    std::vector<Match> matches;
    std::string first, last;  // its first and last line of label
    bool sorted = true;       // each of those after the one before
    bool labelled = true;     // every line some label's
    // Among all its lines: the first and last of label, the last of another
    // label that sorts before label's, the first that sorts after.
    std::size_t count = 0, first_label = none, last_label = none, last_before = none, first_after = none;
    bool whole = true;  // read to its end (else the text ended, or an error)
    Status error;
};

// Reads the lines that begin before end (to the text's end: ~0), from in
// as it stands, into part.
void read_sums_part(TextReader& in, std::uint64_t end, std::string_view label, bool with_digests, SumsPart& part) {
    const WalkFiles& files = disk_sums.files;
    std::string bound(label);
    bound += '\t';
    std::string key;
    std::string_view line;
    for (std::uint64_t at = in.position(); at < end; at = in.position()) {
        if (!in.read_line(line)) {
            part.whole = end == ~std::uint64_t(0) && !in.failed();
            part.error = in.read_error();
            return;
        }
        const std::size_t n = part.count++;
        if (!of_a_label(line)) {
            part.labelled = false;  // the rewrite leaves it out
            continue;
        }
        if (!is_label_sum_line(line, label)) {
            if (line < bound) {
                part.last_before = n;
            } else if (part.first_after == SumsPart::none) {
                part.first_after = n;
            }
            continue;
        }
        if (part.first_label == SumsPart::none) {
            part.first_label = n;
            part.first.assign(line);
        } else if (part.sorted) {
            part.sorted = part.last < line;
        }
        part.last_label = n;
        if (part.sorted) part.last.assign(line);
        const std::size_t j = part.lines.size();
        std::uint8_t& flags = part.lines.emplace_back(0);
        SumLine parts;
        if (!split_sum_line(line, parts)) continue;
        flags |= SumsPart::well_formed;
        // A path edited into lower case is looked up by its upper case.
        std::string_view path = parts.path;
        const bool lower = std::any_of(path.begin(), path.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (lower) {
            key = ascii_upper_text(path);
            path = key;
        }
        if (!lower && parts.label == label && size_as_written(parts)) flags |= SumsPart::as_written;
        if (where_walk_did_not_look(path)) flags |= SumsPart::unread;
        files.each_at(path, parts.stamp, parts.size, [&](std::size_t i) {
            part.matches.push_back({i, j, with_digests ? digest_of(parts.digest) : Digest{}});
        });
    }
}

// Stretches of about this many bytes are read at once.
constexpr std::uint64_t sums_part_bytes = std::uint64_t(1) << 18;

}  // namespace

bool take_recorded(TextReader& in, std::string_view label, std::vector<std::size_t>& had,
                   std::vector<Digest>* digests) {
    const WalkFiles& files = disk_sums.files;
    had.assign(files.size(), WalkFiles::none);
    if (digests != nullptr) digests->assign(files.size(), Digest{});
    FileVersion before, after;
    const bool known = in.version(before);

    // A large file read in stretches at once, each from the start of its
    // first line on, as a reading from the start reads it.
    const std::uint64_t count =
        known ? std::clamp<std::uint64_t>(before.size / sums_part_bytes, 1, 2 * parts_at_once()) : 1;
    std::vector<SumsPart> parts(count);
    if (count == 1) {
        read_sums_part(in, ~std::uint64_t(0), label, digests != nullptr, parts[0]);
    } else {
        run_parts(count, [&](std::size_t k) {
            const std::uint64_t start = before.size * k / count;
            const std::uint64_t end = k + 1 < count ? before.size * (k + 1) / count : ~std::uint64_t(0);
            std::unique_ptr<TextReader> stretch = in.lines_from(k == 0 ? 0 : start - 1);
            std::string_view line;
            // The end of the line before the stretch's first.
            if (k > 0 && !stretch->read_line(line)) {
                parts[k].whole = false;
                parts[k].error = stretch->read_error();
                return;
            }
            read_sums_part(*stretch, end, label, digests != nullptr, parts[k]);
        });
    }
    // Up to the stretch the text ended in: what a reading from the start
    // would have read.
    std::size_t taken = 0;
    while (taken < parts.size() && parts[taken++].whole) {
    }
    for (std::size_t k = 0; k < taken; ++k)
        if (parts[k].error.error != 0) return false;

    // Each file has the first line of its path, stamp and size.
    bool stay = true, labelled = true;
    std::vector<bool> kept;
    std::size_t line_base = 0, all_base = 0;
    constexpr std::size_t none = SumsPart::none;
    std::size_t first_label = none, last_label = none, last_before = none, first_after = none;
    const std::string* previous = nullptr;
    for (std::size_t k = 0; k < taken; ++k) {
        SumsPart& part = parts[k];
        kept.resize(line_base + part.lines.size(), false);
        for (const SumsPart::Match& m : part.matches) {
            if (had[m.file] != WalkFiles::none) continue;
            had[m.file] = line_base + m.line;
            kept[line_base + m.line] = true;
            if (digests != nullptr) (*digests)[m.file] = m.digest;
        }
        // The new lines are sorted, each once, and each a file's as this
        // run writes it, or kept where the walk could not look.
        stay = stay && part.sorted && (part.lines.empty() || previous == nullptr || *previous < part.first);
        if (!part.lines.empty()) previous = &part.last;
        for (std::size_t j = 0; j < part.lines.size() && stay; ++j) {
            const std::uint8_t flags = part.lines[j];
            stay = (flags & SumsPart::well_formed) &&
                   (kept[line_base + j] ? (flags & SumsPart::as_written) != 0 : (flags & SumsPart::unread) != 0);
        }
        labelled = labelled && part.labelled;
        auto at = [&](std::size_t n) { return n == none ? none : all_base + n; };
        if (first_label == none) first_label = at(part.first_label);
        if (part.last_label != none) last_label = at(part.last_label);
        if (part.last_before != none) last_before = at(part.last_before);
        if (first_after == none) first_after = at(part.first_after);
        line_base += part.lines.size();
        all_base += part.count;
    }
    // The label's lines together where they sort: none after a line that
    // sorts after them, none before one that sorts before them.
    const bool placed = labelled && (first_after == none || last_label == none || last_label < first_after) &&
                        (last_before == none || first_label == none || last_before < first_label);
    disk_sums.recorded_stay = stay && placed;
    // The file read, unless it was written while it was read.
    disk_sums.recorded_version_known = known && in.version(after) && after == before;
    disk_sums.recorded_version = before;
    return true;
}

bool merge_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written) {
    return rewrite_label(old, label, out, written, true,
                         [&](const LabelSums& old_lines) { return new_label_lines(label, old_lines); });
}

bool sums_unchanged(TextReader& old, std::string_view label) {
    if (!disk_sums.read.empty()) return false;  // a line that was not there
    // The very file the reading read, untouched since: what the rewrite
    // would make of it is known already.
    FileVersion now;
    if (disk_sums.recorded_version_known && old.version(now) && now == disk_sums.recorded_version)
        return disk_sums.recorded_stay;
    // Else (another run's update meanwhile, or a host that cannot tell)
    // worked out from the lines as they are now.
    bool placed = false;
    if (!read_placed(old, label, placed, [](std::string_view) {}) || !placed) return false;
    LabelSums lines;
    std::unique_ptr<TextReader> scan = old.lines_from(0);
    return lines.read(*scan, label) && new_lines_are(lines);
}

bool remove_sums(TextReader* old, std::string_view label, TextWriter& out, std::size_t& written) {
    return rewrite_label(old, label, out, written, false, [](const LabelSums&) { return std::vector<std::string>{}; });
}
