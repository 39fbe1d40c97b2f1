// --find: the catalogue searched by the names its users gave their files.
// The names file is read first, once: a line whose real name (or real
// path) can match is kept with its real path, built from the lines of its
// disk met so far (a directory's line comes before those below it); so is
// a line that keeps a DOS name from matching. Then the catalogue: each
// file line is matched through those, or as its DOS name in lower case.
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "control/control.hpp"
#include "control/whole.hpp"

// ---- texts by key ----

void KeyTable::clear() {
    arena_.clear();
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0u);
    std::fill(bits_.begin(), bits_.end(), 0u);
}

// Two bits of the filter for a hash: a key whose bits are not both set is
// not in the table, found without a look at the table itself.
void KeyTable::mark(std::uint64_t hash) {
    const std::size_t mask = bits_.size() * 64 - 1;
    std::size_t a = hash & mask, b = (hash >> 32) & mask;
    bits_[a / 64] |= 1ull << (a % 64);
    bits_[b / 64] |= 1ull << (b % 64);
}

bool KeyTable::marked(std::uint64_t hash) const {
    const std::size_t mask = bits_.size() * 64 - 1;
    std::size_t a = hash & mask, b = (hash >> 32) & mask;
    return (bits_[a / 64] >> (a % 64) & 1) != 0 && (bits_[b / 64] >> (b % 64) & 1) != 0;
}

std::size_t KeyTable::slot_of(std::uint64_t hash, std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint32_t index = slots_[at];
        if (index == 0) return at;
        const Entry& e = entries_[index - 1];
        if (e.hash == hash && std::string_view(arena_.data() + e.key_at, e.key_length) == key) return at;
    }
}

void KeyTable::add(std::string_view key, std::string_view value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0u);
        bits_.assign(slots_.size() / 8, 0u);  // 16 to 32 bits a key
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            mark(entries_[i].hash);
            std::size_t at = entries_[i].hash & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    const std::size_t at = slot_of(hash, key);
    if (slots_[at] != 0) return;  // the first one stays
    entries_.push_back({hash, arena_.size(), key.size(), arena_.size() + key.size(), value.size()});
    arena_.append(key);
    arena_.append(value);
    slots_[at] = static_cast<std::uint32_t>(entries_.size());
    mark(hash);
}

bool KeyTable::find(std::string_view key, std::string_view& value) const {
    if (entries_.empty()) return false;
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    if (!marked(hash)) return false;
    const std::size_t at = slot_of(hash, key);
    if (slots_[at] == 0) return false;
    const Entry& e = entries_[slots_[at] - 1];
    value = std::string_view(arena_.data() + e.value_at, e.value_length);
    return true;
}

// ---- keys kept as bits ----

namespace {

// Three bits of one word for a key.
std::uint64_t key_bits(std::uint64_t hash) {
    return 1ull << (hash & 63) | 1ull << (hash >> 6 & 63) | 1ull << (hash >> 12 & 63);
}

}  // namespace

void KeyFilter::add(std::string_view key) {
    // Some ten bits a key, in a word of its own.
    if (layers_.empty() || layers_.back().count * 10 >= layers_.back().words.size() * 64) {
        Layer layer;
        layer.words.assign(layers_.empty() ? 16384 : layers_.back().words.size() * 2, 0);
        layers_.push_back(std::move(layer));
    }
    Layer& layer = layers_.back();
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    layer.words[(hash >> 20) & (layer.words.size() - 1)] |= key_bits(hash);
    ++layer.count;
}

bool KeyFilter::may_hold(std::string_view key) const {
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    const std::uint64_t bits = key_bits(hash);
    for (const Layer& layer : layers_)
        if ((layer.words[(hash >> 20) & (layer.words.size() - 1)] & bits) == bits) return true;
    return false;
}

// ---- the names file looked up in place ----

long NamesSource::read_at(std::uint64_t offset, char* buf, std::size_t length) const {
    if (text == nullptr) return reader->read_at(offset, buf, length);
    if (offset >= text->size()) return 0;
    std::size_t n = std::min<std::size_t>(length, text->size() - offset);
    std::memcpy(buf, text->data() + offset, n);
    return static_cast<long>(n);
}

namespace {

// The line that starts at offset (without its LF) and where the next one
// starts; false past the end or on a read error.
bool line_at(const NamesSource& source, std::uint64_t offset, std::string& line, std::uint64_t& next) {
    line.clear();
    char block[4096];
    for (;;) {
        long got = source.read_at(offset + line.size(), block, sizeof block);
        if (got <= 0) {
            next = offset + line.size();
            return !line.empty() && got == 0;
        }
        const char* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<std::size_t>(got)));
        if (end != nullptr) {
            line.append(block, static_cast<std::size_t>(end - block));
            next = offset + line.size() + 1;
            return true;
        }
        line.append(block, static_cast<std::size_t>(got));
    }
}

// The line order of the names file, over the key's bytes.
int compare_key(std::string_view line, std::string_view key) { return compare_text(line, key, key.size()); }

}  // namespace

bool look_up_names(const NamesSource& source, std::string_view key, std::string& host) {
    if (source.size == 0) return false;
    std::string line;
    std::uint64_t low = 0, high = source.size, next;
    // Halves the file while it is large: low is a line start with every
    // line before it ordered before the key, and every line from high on
    // ordered at or after it.
    while (high - low > 8192) {
        const std::uint64_t middle = low + (high - low) / 2;
        std::uint64_t start;
        if (!line_at(source, middle - 1, line, start)) return false;  // the rest of a line
        if (start >= high) break;
        if (!line_at(source, start, line, next)) return false;
        if (compare_key(line, key) < 0) {
            low = start;
        } else {
            high = start;
        }
    }
    for (std::uint64_t at = low; at <= high && line_at(source, at, line, next); at = next) {
        int order = compare_key(line, key);
        if (order == 0) {
            host.assign(line, key.size());
            return true;
        }
        if (order > 0) break;
    }
    return false;
}

// ---- real paths ----

void append_lower_component(std::string& path, std::string_view dos) {
    path += '/';
    std::size_t from = path.size();
    path.append(dos);
    ascii_lower_case(path.data() + from, path.data() + path.size());
}

void append_host_component(std::string& path, std::string_view escaped) {
    path += '/';
    if (escaped.find('\\') == std::string_view::npos) {
        path.append(escaped);
    } else {
        path += unescaped(escaped);
    }
}

const std::string& real_directory(RealDirectories& dirs, std::string_view label, std::string_view directory) {
    static const std::string root;
    if (directory.size() <= 1) return root;
    dirs.probe.assign(label);
    dirs.probe += '\t';
    dirs.probe.append(directory);
    std::string_view known;
    if (dirs.made.find(dirs.probe, known)) {
        dirs.found.assign(known);
        return dirs.found;
    }
    // The directory above, then this one's own name.
    std::size_t cut = directory.rfind('\\');
    std::string path = real_directory(dirs, label, directory.substr(0, cut == 0 ? 1 : cut));
    std::string key(label);
    key += '\t';
    key.append(directory);
    key += '\t';
    std::string host;
    if (dirs.names != nullptr &&
        (!dirs.filtered || dirs.named.may_hold(std::string_view(key).substr(0, key.size() - 1))) &&
        look_up_names(*dirs.names, key, host)) {
        append_host_component(path, host);
    } else {
        append_lower_component(path, directory.substr(cut + 1));
    }
    key.pop_back();
    dirs.made.add(key, path);
    dirs.found = std::move(path);
    return dirs.found;
}

// ---- reading the files ----

bool skip_to_file_list(TextReader& catalog, const std::function<void(std::string_view)>& disk_line) {
    std::string_view line;
    bool in_disk_list = true;
    while (catalog.read_line(line)) {
        if (in_disk_list) {
            if (!line.empty() && line[0] == '|') {
                in_disk_list = false;
            } else if (disk_line) {
                disk_line(line);
            }
            continue;
        }
        if (line.compare(0, 12, "|----------|") == 0) return true;
    }
    return false;
}

bool split_file_line(std::string_view line, FileLine& out) {
    if (line.size() <= directory_column) return false;
    std::string_view name = line.substr(0, name_width);
    out.name = name.substr(0, name.find(' '));
    // "LABEL\tDIRECTORY\NAME" upper-cased in one go; label and directory
    // are parts of it.
    std::string& key = out.key;
    key.assign(line.substr(label_column, label_width));
    key += '\t';
    key.append(line.substr(directory_column));
    const std::size_t directory_length = key.size() - label_width - 1;
    append_dos_component(key, out.name);
    ascii_upper_case(key.data(), key.data() + key.size());
    out.label = std::string_view(key).substr(0, label_width);
    out.directory = std::string_view(key).substr(label_width + 1, directory_length);
    return true;
}

void show_found(std::string& shown, std::string_view line, std::string_view real_path) {
    shown.assign(line);
    shown += "  ";
    append_escaped(shown, real_path);
    shown += '\n';
}

bool read_names_in_order(TextReader& names, const std::function<void(const NamesLine&)>& take, std::string& held,
                         std::uint64_t& size) {
    std::string_view line;
    std::string previous;
    bool in_order = true;
    size = 0;
    while (names.read_line(line)) {
        size += line.size() + 1;
        // A file put in another order by hand is read again whole, below.
        if (in_order && compare_text(line, previous) < 0) in_order = false;
        if (!in_order) continue;
        previous.assign(line);
        NamesLine parts;
        if (split_names_line(line, parts)) take(parts);
    }
    if (names.failed()) return false;
    if (in_order) return true;
    // Lines already taken are taken again with the rest: all of them,
    // from the start of the file, in order.
    std::string all;
    std::uint64_t offset = 0;
    char block[65536];
    for (long got; (got = names.read_at(offset, block, sizeof block)) > 0; offset += static_cast<std::uint64_t>(got))
        all.append(block, static_cast<std::size_t>(got));
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string_view one(all.data() + at, end - at);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        lines.push_back(one);
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end(),
              [](std::string_view a, std::string_view b) { return compare_text(a, b) < 0; });
    held.clear();
    for (std::string_view one : lines) {
        held.append(one);
        held += '\n';
    }
    return false;
}

void take_held_names(const std::string& held, const std::function<void(const NamesLine&)>& take) {
    for (std::size_t at = 0; at < held.size();) {
        std::size_t end = held.find('\n', at);
        NamesLine parts;
        if (split_names_line(std::string_view(held).substr(at, end - at), parts)) take(parts);
        at = end + 1;
    }
}

// ---- the search ----

namespace {

// The current disk's lines met so far, "PATH\tHOST\n", in the file's
// order, which is the order of their paths.
struct DiskLines {
    std::string text;
    std::vector<std::size_t> starts;
    void clear() {
        text.clear();
        starts.clear();
    }
    void add(std::string_view path, std::string_view host) {
        starts.push_back(text.size());
        text.append(path);
        text += '\t';
        text.append(host);
        text += '\n';
    }
    // Orders a line before, at or after "path\t".
    int order(std::size_t start, std::string_view path) const {
        std::string_view line(text.data() + start, text.size() - start);
        int c = compare_text(line, path, path.size());
        if (c != 0) return c;
        return static_cast<unsigned char>(line[path.size()]) - '\t';
    }
    bool find(std::string_view path, std::string_view& host) const {
        auto at = std::lower_bound(starts.begin(), starts.end(), path,
                                   [this](std::size_t start, std::string_view p) { return order(start, p) < 0; });
        if (at == starts.end() || order(*at, path) != 0) return false;
        const char* begin = text.data() + *at + path.size() + 1;
        host = std::string_view(begin, static_cast<std::size_t>(std::strchr(begin, '\n') - begin));
        return true;
    }
};

// What the names file gives a search.
struct Search {
    const FindPattern* pattern = nullptr;
    std::string only_label;
    RealDirectories* dirs = nullptr;
    DiskLines disk;                                     // the current disk's lines met so far
    std::string label;                                  // of that disk
    KeyTable matching;                                  // label and path, real path: lines that match
    KeyTable excluding;                                 // label and path: lines whose DOS name alone would match
    KeyFilter names;                                    // the DOS names those end in
    std::string last_label, last_directory, last_path;  // the directory made last
    std::string name, path, key, lower;
};

void disk_directory_made(Search& s, std::string_view directory, std::string& path);

// The real path of a directory from the lines of its disk met so far; each
// found on the way is kept as a directory.
void disk_directory(Search& s, std::string_view directory, std::string& path) {
    path.clear();
    if (directory.size() <= 1) return;
    // Lines of one directory come one after another.
    if (directory == s.last_directory && s.label == s.last_label) {
        path = s.last_path;
        return;
    }
    disk_directory_made(s, directory, path);
    s.last_directory.assign(directory);
    s.last_label = s.label;
    s.last_path = path;
}

void disk_directory_made(Search& s, std::string_view directory, std::string& path) {
    std::string_view host;
    if (s.pattern->whole_path) {  // made for a line before?
        s.key.assign(s.label);
        s.key += '\t';
        s.key.append(directory);
        if (s.dirs->made.find(s.key, host)) {
            path.assign(host);
            return;
        }
    }
    for (std::size_t at = directory.find('\\', 1);; at = directory.find('\\', at + 1)) {
        std::string_view prefix = directory.substr(0, at);
        if (s.disk.find(prefix, host)) {
            append_host_component(path, host);
            // Kept for the catalogue's lines, which a path matches.
            if (s.pattern->whole_path) {
                s.key.assign(s.label);
                s.key += '\t';
                s.key.append(prefix);
                s.dirs->made.add(s.key, path);
            }
        } else {
            append_lower_component(path, prefix.substr(prefix.rfind('\\') + 1));
        }
        if (at == std::string_view::npos) break;
    }
}

void take_names_line(Search& s, const NamesLine& line) {
    if (is_identity_line(line)) return;
    if (!s.only_label.empty() && line.label != s.only_label) return;
    if (line.label != s.label) {
        s.label.assign(line.label);
        s.disk.clear();
    }
    s.disk.add(line.path, line.host);
    const std::size_t cut = line.path.rfind('\\');
    if (cut == std::string_view::npos) return;
    // A whole path is made for every catalogue line: the directories it
    // looks up are mostly told apart here.
    if (s.pattern->whole_path)
        s.dirs->named.add(std::string_view(line.label.data(), line.label.size() + 1 + line.path.size()));
    const std::string_view directory = line.path.substr(0, cut == 0 ? 1 : cut);
    const FindPattern& pattern = *s.pattern;
    // The real name, unescaped where it must be.
    std::string_view name = line.host;
    if (name.find('\\') != std::string_view::npos) {
        s.name = unescaped(name);
        name = s.name;
    }
    bool hit;
    if (pattern.whole_path) {
        disk_directory(s, directory, s.path);
        s.path += '/';
        s.path.append(name);
        hit = pattern_matches(pattern, s.path);
    } else {
        hit = pattern_matches(pattern, name);
        if (hit) {
            disk_directory(s, directory, s.path);
            s.path += '/';
            s.path.append(name);
        }
    }
    // A real name that is the DOS name in other case matches as it does.
    if (!hit && !pattern.whole_path && name.size() == line.path.size() - cut - 1 &&
        compare_upper(line.path.substr(cut + 1), name) == 0 && is_ascii(name))
        return;
    if (!hit) {
        // Would the line's DOS name match, were this line not there?
        bool would;
        if (pattern.whole_path) {
            s.path.resize(s.path.size() - name.size() - 1);
            append_lower_component(s.path, line.path.substr(cut + 1));
            would = pattern_matches(pattern, s.path);
        } else {
            // ASCII is matched in lower case however it is written.
            std::string_view dos = line.path.substr(cut + 1);
            if (!is_ascii(dos)) {
                s.lower.clear();
                append_lower_component(s.lower, dos);
                dos = std::string_view(s.lower).substr(1);
            }
            would = pattern_matches(pattern, dos);
        }
        if (!would) return;
    }
    s.key.assign(line.label);
    s.key += '\t';
    s.key.append(line.path);
    upper_case(s.key);
    // Catalogue lines go by their DOS names: a name that no kept line ends
    // in needs no look at the tables.
    s.names.add(std::string_view(s.key).substr(s.key.rfind('\\') + 1));
    if (hit) {
        s.matching.add(s.key, s.path);
    } else {
        s.excluding.add(s.key, "");
    }
}

}  // namespace

bool find_in_catalog(TextReader& catalog, TextReader* names, const FindPattern& pattern, std::string_view only_label,
                     void (*show)(std::string_view match), bool& names_whole) {
    RealDirectories dirs;
    NamesSource source;
    std::string held;
    auto search = std::make_unique<Search>();
    dirs.filtered = pattern.whole_path;
    auto start = [&] {
        search = std::make_unique<Search>();
        search->pattern = &pattern;
        search->only_label.assign(only_label);
        search->dirs = &dirs;
        dirs.made.clear();
    };
    start();
    names_whole = true;
    if (names != nullptr) {
        auto take = [&](const NamesLine& line) { take_names_line(*search, line); };
        source.reader = names;
        if (!read_names_in_order(*names, take, held, source.size)) {
            if (names->failed()) {
                names_whole = false;
                return false;
            }
            start();
            take_held_names(held, take);
            source.text = &held;
            source.size = held.size();
        }
        dirs.names = &source;
    }
    search->disk.clear();
    Search& s = *search;

    bool matched = false;
    FileLine file;
    std::string_view line, value;
    std::string path, shown;
    if (!skip_to_file_list(catalog, nullptr)) return false;
    // Lines come in the order of their DOS names: what a name decides is
    // worked out once for the lines that share it.
    std::string last_name, upper_name;
    bool name_kept = false, name_matches = false;
    while (catalog.read_line(line)) {
        if (line.size() <= directory_column) continue;
        if (!pattern.whole_path) {
            std::string_view field = line.substr(0, name_width);
            if (field != last_name) {
                last_name.assign(field);
                std::string_view name = field.substr(0, field.find(' '));
                upper_name.assign(name);
                upper_case(upper_name);
                name_kept = s.names.may_hold(upper_name);
                // ASCII is matched in lower case however it is written.
                s.lower.clear();
                append_lower_component(s.lower, name);
                name_matches = pattern_matches(pattern, is_ascii(name) ? name : std::string_view(s.lower).substr(1));
            }
            if (!name_kept && !name_matches) continue;
        }
        if (!split_file_line(line, file)) continue;
        if (!s.only_label.empty() && file.label != s.only_label) continue;
        if (s.matching.find(file.key, value)) {
            path.assign(value);
        } else if (!pattern.whole_path) {
            if (!name_matches || s.excluding.find(file.key, value)) continue;
            path = real_directory(dirs, file.label, file.directory);
            path += s.lower;
        } else {
            if (s.excluding.find(file.key, value)) continue;
            path = real_directory(dirs, file.label, file.directory);
            append_lower_component(path, file.name);
            if (!pattern_matches(pattern, path)) continue;
        }
        matched = true;
        show_found(shown, line, path);
        show(shown);
    }
    return matched;
}

// ---- the run ----

namespace {

void show_match(std::string_view text) { dos->write_console(text); }

}  // namespace

int run_find(const std::string& pattern, const std::string* only_label, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    FindPattern compiled;
    compile_pattern(pattern, compiled);
    const std::string label = only_label != nullptr ? typed_label(*only_label) : "";
    bool names_whole;
    bool matched = find_in_catalog(*files.catalog, files.names.get(), compiled, label, show_match, names_whole);
    if (!names_whole) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
    if (files.catalog->failed()) return cannot_read_file(catalog_paths.catalog_path, files.catalog->read_error());
    return matched ? 0 : 1;
}
