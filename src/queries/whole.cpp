// The catalogue as a whole: its disks (--disks), the files it holds more
// than once (--duplicates), and a disk taken out of it (--remove).
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

// ---- --disks ----

namespace {

// The bytes a size column stands for: its number, times the unit where it
// is written in one (K, M, G, T, P, E: powers of 1024).
std::uint64_t size_bytes(std::string_view line) {
    std::string_view field = line.substr(size_column, size_width);
    std::uint64_t value = 0;
    for (char c : field) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            continue;
        }
        const char* units = "KMGTPE";
        const char* unit = c == '\0' ? nullptr : std::strchr(units, ascii_upper(c));
        if (unit != nullptr) value <<= 10 * (unit - units + 1);
    }
    return value;
}

struct DiskTotals {
    std::string line;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

}  // namespace

int run_disks(std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    // Identities first: the names file's lines without a path.
    KeyTable identities;
    if (files.names) {
        std::string_view line;
        while (files.names->read_line(line)) {
            NamesLine parts;
            if (split_names_line(line, parts) && is_identity_line(parts)) {
                std::string label(parts.label);
                upper_case(label);
                identities.add(label, parts.host);
            }
        }
        if (files.names->failed()) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
    }
    std::vector<DiskTotals> disks;
    KeyTable index;  // label: the disk's place in disks, as text
    auto disk_line = [&](std::string_view line) {
        if (line.empty()) return;
        index.add(typed_label(line.substr(0, label_width)), std::to_string(disks.size()));
        disks.push_back({std::string(line)});
    };
    if (skip_to_file_list(*files.catalog, disk_line)) {
        std::string_view line, at;
        std::string label;
        while (files.catalog->read_line(line)) {
            if (line.size() <= directory_column) continue;
            label.assign(line.substr(label_column, label_width));
            upper_case(label);
            if (!index.find(label, at)) continue;
            DiskTotals& disk = disks[std::stoul(std::string(at))];
            ++disk.files;
            disk.bytes += size_bytes(line);
        }
    }
    if (files.catalog->failed()) return cannot_read_file(catalog_paths.catalog_path, files.catalog->read_error());
    std::string shown;
    for (const DiskTotals& disk : disks) {
        shown = disk.line;
        shown += "  " + std::to_string(disk.files) + " files  " + std::to_string(disk.bytes) + " bytes";
        std::string_view identity;
        if (identities.find(typed_label(disk.line.substr(0, label_width)), identity)) {
            shown += "  ";
            shown.append(identity);
        }
        shown += '\n';
        dos->write_console(shown);
    }
    return disks.empty() ? 1 : 0;
}

// ---- --duplicates ----

namespace {

// Numbers by number, 0 standing for none: an open table of pairs.
class NumberTable {
public:
    void set(std::uint64_t key, std::uint64_t value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::size_t at = place(key);
        if (slots_[at].key == 0) ++count_;
        slots_[at] = {key, value};
    }
    bool get(std::uint64_t key, std::uint64_t& value) const {
        if (slots_.empty()) return false;
        const Slot& slot = slots_[place(key)];
        value = slot.value;
        return slot.key == key;
    }

private:
    struct Slot {
        std::uint64_t key = 0, value = 0;
    };
    std::size_t place(std::uint64_t key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask;
        while (slots_[at].key != 0 && slots_[at].key != key) at = (at + 1) & mask;
        return at;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 4096 : old.size() * 2, Slot{});
        for (const Slot& slot : old)
            if (slot.key != 0) slots_[place(slot.key)] = slot;
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

std::uint64_t text_hash(std::string_view text) {
    std::uint64_t hash = std::hash<std::string_view>{}(text);
    return hash == 0 ? 1 : hash;  // 0 is no key
}

// The hash of a real name in the form names are compared in.
std::uint64_t name_hash(std::string_view name, std::string& folded) {
    if (!unicode_fold(name, folded)) {  // bytes, ASCII case ignored
        folded.assign(name);
        ascii_lower_case(folded.data(), folded.data() + folded.size());
    }
    return text_hash(folded);
}

// A hash of a short field, eight bytes at a time.
std::uint64_t field_hash(std::string_view field) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ field.size();
    for (std::size_t at = 0; at < field.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, field.data() + at, std::min<std::size_t>(8, field.size() - at));
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    return hash == 0 ? 1 : hash;
}

// A file line's place in the catalogue and what makes it a duplicate:
// first its date, time and size, then its real name as well.
struct Entry {
    std::uint64_t group;
    std::uint64_t offset;
};

// Orders entries by group, then offset: dealt into buckets by the group's
// first bits, each bucket then sorted on its own.
void sort_entries(std::vector<Entry>& entries) {
    auto by_group = [](const Entry& a, const Entry& b) {
        return a.group != b.group ? a.group < b.group : a.offset < b.offset;
    };
    if (entries.size() < 4096) {
        std::sort(entries.begin(), entries.end(), by_group);
        return;
    }
    constexpr int bits = 16;
    std::vector<std::size_t> starts((1u << bits) + 1, 0);
    for (const Entry& e : entries) ++starts[(e.group >> (64 - bits)) + 1];
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
    std::vector<Entry> dealt(entries.size());
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (const Entry& e : entries) dealt[next[e.group >> (64 - bits)]++] = e;
    for (std::size_t b = 0; b + 1 < starts.size(); ++b)
        if (starts[b + 1] - starts[b] > 1)
            std::sort(dealt.begin() + static_cast<std::ptrdiff_t>(starts[b]),
                      dealt.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]), by_group);
    entries.swap(dealt);
}

// The line that starts at offset, read again from the file.
bool line_at_offset(TextReader& file, std::uint64_t offset, std::string& line) {
    line.clear();
    char block[512];
    for (;;) {
        long got = file.read_at(offset + line.size(), block, sizeof block);
        if (got <= 0) break;
        const char* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<std::size_t>(got)));
        line.append(block, end != nullptr ? static_cast<std::size_t>(end - block) : static_cast<std::size_t>(got));
        if (end != nullptr) break;
    }
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return !line.empty();
}

// A file's lines read through read_at, each with the offset it starts at,
// as the text reader has them: CR dropped, a Ctrl-Z ending the data.
class OffsetLines {
public:
    explicit OffsetLines(TextReader& file) : file_(file) {}
    bool next(std::string_view& line, std::uint64_t& offset) {
        for (;;) {
            const char* begin = buffer_.data() + at_;
            const char* end = static_cast<const char*>(std::memchr(begin, '\n', buffer_.size() - at_));
            if (end == nullptr && !ended_) {
                buffer_.erase(0, at_);
                offset_ += at_;
                at_ = 0;
                fill();
                continue;
            }
            if (at_ >= buffer_.size()) return false;
            if (end == nullptr) end = buffer_.data() + buffer_.size();
            offset = offset_ + at_;
            line = std::string_view(begin, static_cast<std::size_t>(end - begin));
            at_ = static_cast<std::size_t>(end - buffer_.data()) + 1;
            if (line.find('\x1a') != std::string_view::npos) {  // the data ends there
                line = line.substr(0, line.find('\x1a'));
                ended_ = true;
                buffer_.resize(at_ = std::min(at_, buffer_.size()));
                if (line.empty()) return false;
            }
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.find('\r') != std::string_view::npos) {
                cleaned_.assign(line);
                cleaned_.erase(std::remove(cleaned_.begin(), cleaned_.end(), '\r'), cleaned_.end());
                line = cleaned_;
            }
            return true;
        }
    }
    bool failed() const { return !error_; }
    Status error() const { return error_; }

private:
    void fill() {
        const std::size_t had = buffer_.size();
        buffer_.resize(had + (1 << 20));
        long got = file_.read_at(offset_ + had, buffer_.data() + had, 1 << 20);
        if (got < 0) error_ = Status{static_cast<int>(-got)};
        buffer_.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got <= 0) ended_ = true;
    }
    TextReader& file_;
    std::string buffer_;
    std::string cleaned_;
    std::size_t at_ = 0;
    std::uint64_t offset_ = 0;  // of the buffer's first byte
    bool ended_ = false;
    Status error_;
};

}  // namespace

int run_duplicates(const std::string* only_label, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    const std::string label = only_label != nullptr ? typed_label(*only_label) : "";

    // The catalogue first, from its start: each file line's date, time and
    // size, and where it stands. Only lines that share those can be
    // duplicates; they are read again from there.
    std::vector<Entry> entries;
    {
        OffsetLines catalog(*files.catalog);
        std::string_view line;
        std::uint64_t offset;
        int part = 0;  // heading, disk list, the lines above the file list, the file list
        while (catalog.next(line, offset)) {
            if (part < 3) {
                if (part == 0 || (part == 1 && !line.empty() && line[0] == '|')) {
                    ++part;
                } else if (part == 2 && line.compare(0, 12, "|----------|") == 0) {
                    ++part;
                }
                continue;
            }
            if (line.size() <= directory_column) continue;
            if (!label.empty() && compare_upper(label, line.substr(label_column, label_width)) != 0) continue;
            entries.push_back({field_hash(line.substr(stamp_column, label_column - stamp_column)), offset});
        }
        if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.error());
    }
    // Those met before, told by two bits of a hash each, and then every
    // line of those (a few more may come, which their names then part).
    NumberTable again;
    {
        std::vector<std::uint64_t> seen(std::size_t(1) << 20);  // 2^26 bits
        for (const Entry& e : entries) {
            const std::uint64_t a = e.group >> 38, b = (e.group >> 12) & ((1u << 26) - 1);
            const bool met = (seen[a / 64] >> (a % 64) & 1) != 0 && (seen[b / 64] >> (b % 64) & 1) != 0;
            seen[a / 64] |= 1ull << (a % 64);
            seen[b / 64] |= 1ull << (b % 64);
            if (met) again.set(e.group, 1);
        }
    }
    std::vector<Entry> alike;  // lines whose date, time and size another line may have
    std::uint64_t unused;
    for (const Entry& e : entries)
        if (again.get(e.group, unused)) alike.push_back(e);
    std::vector<Entry>().swap(entries);

    // Their keys ("LABEL\tPATH"), to be given the names the names file
    // records for them.
    FileLine file;
    std::string text, folded;
    NumberTable wanted;  // key: 1 + the line's place in alike
    for (std::size_t i = 0; i < alike.size(); ++i) {
        if (!line_at_offset(*files.catalog, alike[i].offset, text) || !split_file_line(text, file)) continue;
        wanted.set(text_hash(file.key), i + 1);
    }
    std::vector<std::uint64_t> names(alike.size(), 0);  // hash of the real name, 0: its DOS name
    NamesSource source;
    RealDirectories dirs;
    std::string held;
    if (files.names && alike.empty()) {  // read, for a file that cannot be
        std::string_view line;
        while (files.names->read_line(line)) {
        }
        if (files.names->failed()) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
    } else if (files.names) {
        auto take = [&](const NamesLine& line) {
            if (is_identity_line(line) || (!label.empty() && line.label != label)) return;
            const std::string_view key(line.label.data(), line.label.size() + 1 + line.path.size());
            std::uint64_t at;
            if (!wanted.get(text_hash(key), at)) return;
            std::string name;
            append_host_component(name, line.host);
            names[at - 1] = name_hash(std::string_view(name).substr(1), folded);
        };
        source.reader = files.names.get();
        if (!read_names_in_order(*files.names, take, held, source.size)) {
            if (files.names->failed()) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
            take_held_names(held, take);
            source.text = &held;
            source.size = held.size();
        }
        dirs.names = &source;
    }

    // Grouped by their real names as well: groups of two or more, in the
    // order of their first lines.
    for (std::size_t i = 0; i < alike.size(); ++i) {
        std::uint64_t name = names[i];
        if (name == 0) {
            if (!line_at_offset(*files.catalog, alike[i].offset, text) || !split_file_line(text, file)) continue;
            std::string lower;
            append_lower_component(lower, file.name);
            name = name_hash(std::string_view(lower).substr(1), folded);
        }
        alike[i].group = text_hash(std::string_view(reinterpret_cast<const char*>(&alike[i].group), 8)) ^ name;
    }
    sort_entries(alike);
    std::vector<std::pair<std::uint64_t, std::size_t>> groups;  // first offset, first entry
    for (std::size_t i = 0; i < alike.size();) {
        std::size_t end = i + 1;
        while (end < alike.size() && alike[end].group == alike[i].group) ++end;
        if (end - i > 1) groups.emplace_back(alike[i].offset, i);
        i = end;
    }
    std::sort(groups.begin(), groups.end());
    std::string shown, path, host, key;
    for (const auto& [first, at] : groups) {
        for (std::size_t i = at; i < alike.size() && alike[i].group == alike[at].group; ++i) {
            if (!line_at_offset(*files.catalog, alike[i].offset, text) || !split_file_line(text, file)) continue;
            path = real_directory(dirs, file.label, file.directory);
            key = file.key;
            key += '\t';
            if (dirs.names != nullptr && look_up_names(*dirs.names, key, host)) {
                append_host_component(path, host);
            } else {
                append_lower_component(path, file.name);
            }
            show_found(shown, text, path);
            dos->write_console(shown);
        }
        dos->write_console("\n");
    }
    return groups.empty() ? 1 : 0;
}

// ---- --remove ----

int run_remove(const std::string& given, std::vector<std::string>& arguments) {
    {  // what the catalogue's readers refuse is refused before anything
        CatalogFiles files;
        if (int status = open_catalog_files(arguments, files); status != 0) return status;
    }
    const std::string label = typed_label(given);
    auto of_label = [&label](std::string_view line) {
        if (line.size() <= directory_column) return false;
        std::string own(line.substr(label_column, label_width));
        upper_case(own);
        return own == label;
    };
    // The disk list, read under the lock: the disk must be in it.
    std::vector<std::string> disk_list;
    std::string heading, shown_label;
    bool ended = false;
    auto check = [&] {
        std::string line;
        catalog_in->read_line(heading);
        while ((ended = !catalog_in->read_line(line)) == false) {
            disk_list.push_back(line);
            if (!line.empty() && line[0] == '|') break;
            if (shown_label.empty() && typed_label(line.substr(0, label_width)) == label)
                shown_label = line.substr(0, label_width);
        }
        if (!shown_label.empty()) return true;
        if (catalog_in->failed()) {
            cannot_read_file(catalog_paths.catalog_path, catalog_in->read_error());
        } else {
            dos->write_error("quarv: no disk " + given + " in the catalog\n");
        }
        return false;
    };
    // Every line as it stands but the disk's, each file line of it reported.
    auto merge = [&] {
        TextWriter& out = *catalog_out;
        out.write_line(heading);
        bool removed = false;
        for (const std::string& line : disk_list) {
            if (!removed && !(line.empty() || line[0] == '|') && typed_label(line.substr(0, label_width)) == label) {
                removed = true;
                continue;
            }
            out.write_line(line);
        }
        if (ended) return;
        // The three lines above the file list, whatever they hold.
        std::string_view line;
        for (int i = 0; i < 3 && catalog_in->read_line(line); ++i) out.write_line(line);
        auto keep = [&of_label](std::string_view text) { return !of_label(text); };
        while (catalog_in->copy_lines(line, keep, out, LetterCase::as_is))
            print("Del: %.*s\n", int(line.size()), line.data());
    };
    auto names = [&label](TextReader* old, TextWriter& out, std::size_t& written) {
        written = 0;
        if (old == nullptr) return true;
        std::string_view line;
        while (old->read_line(line)) {
            NamesLine parts;
            if (split_names_line(line, parts) && parts.label == label) continue;
            out.write(line);
            out.write("\n");
            ++written;
        }
        return !old->failed();
    };
    if (!update_catalog_file(check, merge, names)) return 1;
    print("Removed disk %s\n", shown_label.c_str());
    return 0;
}
