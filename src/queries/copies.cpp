// --copies: groups of file lines, on any disks, whose files hold the same
// contents (the same checksum, and more than nothing).
//
// Neither the checksum file nor the catalogue is held whole. A first
// reading of the checksum file marks, in a fixed set of bits, the hashes
// of the checksums it holds more than once; a second keeps only the lines
// whose checksum may be one of those, each as the hash of what ties it to
// its file line and the number of its checksum, numbered by the checksum
// in full, so that hashes that collide never make a group. A reading of
// the catalogue then takes the file lines whose keys hash alike, a
// reading of their keys against those lines' keys in full keeps those
// they belong to, and those whose checksum more than one holds are shown,
// by their offsets.
#include <algorithm>

#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// The hashes of checksums seen once, and seen more than once: a hash
// never seen twice is a checksum held once (a few held once share their
// bits with another and are kept for nothing).
class SeenTwice {
public:
    SeenTwice() : bits_(2 * words) {}
    void add(std::uint64_t hash) {
        // Both words of a hash side by side: one line of the cache.
        std::uint64_t* pair = &bits_[2 * ((hash >> 6) & (words - 1))];
        const std::uint64_t bit = std::uint64_t(1) << (hash & 63);
        pair[1] |= pair[0] & bit;
        pair[0] |= bit;
    }
    bool twice(std::uint64_t hash) const { return (bits_[2 * ((hash >> 6) & (words - 1)) + 1] >> (hash & 63)) & 1; }

private:
    static constexpr std::size_t words = std::size_t(1) << 19;  // 4 MB of each
    std::vector<std::uint64_t> bits_;                           // seen once, seen twice
};

// The checksum of a checksum line, where it has one: its last 64 bytes.
std::string_view last_digits(std::string_view line) {
    return line.size() > digest_hex_width ? line.substr(line.size() - digest_hex_width) : std::string_view();
}

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

Digest digest_bytes(std::string_view hex) {
    Digest d{};
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<std::uint8_t>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
    return d;
}

// Checksums numbered by their 32 bytes, in the order first met.
class DigestNumbers {
public:
    DigestNumbers(std::size_t most, std::uint64_t (*hash)(std::string_view)) : hash_(hash) { digests_.reserve(most); }
    std::uint32_t number(const Digest& d) {
        if ((digests_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash_of(d) & mask;; at = (at + 1) & mask) {
            const std::uint32_t n = slots_[at];
            if (n == 0) {
                digests_.push_back(d);
                slots_[at] = static_cast<std::uint32_t>(digests_.size());
                return slots_[at] - 1;
            }
            if (digests_[n - 1] == d) return n - 1;
        }
    }
    std::size_t size() const { return digests_.size(); }

private:
    std::uint64_t hash_of(const Digest& d) const {
        return hash_(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    void grow() {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0u);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < digests_.size(); ++i) {
            std::size_t at = hash_of(digests_[i]) & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }
    std::uint64_t (*hash_)(std::string_view);
    std::vector<Digest> digests_;  // room for the most there can be, touched only as used
    std::vector<std::uint32_t> slots_;
};

// A checksum line kept: the hash of its key (sum_line_key) in two halves,
// its checksum's number, and its line's number in the file.
struct Kept {
    std::uint32_t high, low, digest, line;
};

// The kept lines by the high bits of their hashes, each run in the order
// the file gives them (so the first of a key found is the first line).
class KeptLines {
public:
    void reserve(std::size_t most) { lines_.reserve(most); }
    void add(std::uint64_t hash, std::uint32_t digest, std::uint32_t line) {
        lines_.push_back({static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(hash), digest, line});
    }
    void index() {
        starts_.assign(buckets + 1, 0);
        for (const Kept& k : lines_) ++starts_[bucket(k.high) + 1];
        for (std::size_t i = 0; i < buckets; ++i) starts_[i + 1] += starts_[i];
        std::vector<Kept> sorted(lines_.size());
        std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (const Kept& k : lines_) sorted[next[bucket(k.high)]++] = k;
        lines_.swap(sorted);
    }
    // Every kept line of that hash, in the file's order.
    template <typename Take>
    void each(std::uint64_t hash, Take take) const {
        const std::uint32_t high = static_cast<std::uint32_t>(hash >> 32), low = static_cast<std::uint32_t>(hash);
        if (starts_.empty()) return;
        const std::size_t b = bucket(high);
        for (std::uint32_t i = starts_[b]; i < starts_[b + 1]; ++i)
            if (lines_[i].high == high && lines_[i].low == low) take(lines_[i]);
    }
    void clear() {
        std::vector<Kept>().swap(lines_);
        std::vector<std::uint32_t>().swap(starts_);
    }

private:
    static constexpr std::size_t bits = 18;
    static constexpr std::size_t buckets = std::size_t(1) << bits;
    static std::size_t bucket(std::uint32_t high) { return high >> (32 - bits); }
    std::vector<Kept> lines_;
    std::vector<std::uint32_t> starts_;
};

// The checksum file read twice: the lines whose checksum another line may
// share, by key; the error that ended the reading, if one did.
Status read_shared(TextReader& sums, KeptLines& kept, std::uint32_t& digests,
                   std::uint64_t (*digest_hash)(std::string_view)) {
    std::string_view line;
    // First what may stand more than once: any line's last 64 bytes (a
    // line that is none adds only a checksum kept for nothing).
    auto seen = std::make_unique<SeenTwice>();
    std::size_t lines = 0;
    {
        std::unique_ptr<TextReader> in = sums.lines_from(0);
        while (in->read_line(line)) {
            if (const std::string_view digits = last_digits(line); !digits.empty()) {
                seen->add(digest_hash(digits));
                ++lines;
            }
        }
        if (in->failed()) return in->read_error();
    }
    kept.reserve(lines);
    {
        DigestNumbers numbers(lines, digest_hash);
        std::unique_ptr<TextReader> in = sums.lines_from(0);
        SumLine parts;
        std::string key;
        for (std::uint32_t number = 0; in->read_line(line); ++number) {
            const std::uint64_t hash = digest_hash(last_digits(line));
            if (!seen->twice(hash) || !split_sum_line(line, parts) || parts.size == 0) continue;
            sum_line_key(parts, key);
            kept.add(digest_hash(key), numbers.number(digest_bytes(parts.digest)), number);
        }
        if (in->failed()) return in->read_error();
        digests = static_cast<std::uint32_t>(numbers.size());
    }
    seen.reset();
    kept.index();
    return {};
}

// Of the file lines that may be of kept checksum lines (offsets, in the
// catalogue's order, each with the number of the checksum line it may be
// of), those whose key is that line's in full, each once, with its first
// such line: the hash only brought them together. The keys of as many
// file lines as a share of memory holds at a time, then the checksum
// file read for theirs.
Status keep_belonging(TextReader& sums, TextReader& catalog, std::vector<std::uint64_t>& offsets,
                      std::vector<std::uint32_t>& numbers, std::vector<std::uint32_t>& sum_lines) {
    constexpr std::size_t share = std::size_t(24) << 20;  // bytes of keys at a time
    std::vector<bool> belongs(offsets.size());
    LineCache lines(catalog);
    std::string text, keys, key;
    std::vector<std::uint32_t> key_starts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wanted;  // checksum line, candidate
    FileLine file;
    SumLine parts;
    for (std::size_t from = 0; from < offsets.size();) {
        keys.clear();
        key_starts.clear();
        wanted.clear();
        std::size_t to = from;
        for (; to < offsets.size() && keys.size() < share; ++to) {
            if (to == from || offsets[to] != offsets[to - 1]) {
                key_starts.push_back(static_cast<std::uint32_t>(keys.size()));
                if (lines.line_at(offsets[to], text) && split_file_line(text, file) && file_line_key(text, file, key))
                    keys += key;
            }
            wanted.emplace_back(sum_lines[to], static_cast<std::uint32_t>(key_starts.size() - 1));
        }
        key_starts.push_back(static_cast<std::uint32_t>(keys.size()));
        std::vector<std::uint32_t> by_line(wanted.size());
        for (std::size_t i = 0; i < by_line.size(); ++i) by_line[i] = static_cast<std::uint32_t>(i);
        std::sort(by_line.begin(), by_line.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return wanted[a].first < wanted[b].first; });
        std::unique_ptr<TextReader> in = sums.lines_from(0);
        std::string_view line;
        std::size_t next = 0;
        for (std::uint32_t number = 0; next < by_line.size() && in->read_line(line); ++number) {
            if (wanted[by_line[next]].first != number) continue;
            const bool split = split_sum_line(line, parts);
            if (split) sum_line_key(parts, key);
            for (; next < by_line.size() && wanted[by_line[next]].first == number; ++next) {
                const std::uint32_t n = wanted[by_line[next]].second;
                const std::string_view own(keys.data() + key_starts[n], key_starts[n + 1] - key_starts[n]);
                if (split && own == key) belongs[from + by_line[next]] = true;
            }
        }
        if (in->failed()) return in->read_error();
        from = to;
    }
    // Each file line once, with the first checksum line that is its own.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (!belongs[i] || (kept > 0 && offsets[kept - 1] == offsets[i])) continue;
        offsets[kept] = offsets[i];
        numbers[kept] = numbers[i];
        ++kept;
    }
    offsets.resize(kept);
    numbers.resize(kept);
    std::vector<std::uint32_t>().swap(sum_lines);
    return {};
}

}  // namespace

bool copy_groups(TextReader* sums, TextReader& catalog, std::string_view label, std::vector<std::uint32_t>& sizes,
                 std::vector<std::uint64_t>& order, HashFilter* wanted_names, Status& sums_read,
                 std::uint64_t (*hash)(std::string_view)) {
    sizes.clear();
    order.clear();
    KeptLines kept;
    std::uint32_t digests = 0;
    sums_read = {};
    if (sums != nullptr && !(sums_read = read_shared(*sums, kept, digests, hash))) return false;

    // The file lines that may be of kept checksum lines: where each starts,
    // the checksum's number (the top bit: a line of the disk label names)
    // and the checksum line's number, once for each kept line of its hash.
    constexpr std::uint32_t of_disk = std::uint32_t(1) << 31;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> numbers, sum_lines;
    {
        FileLine file;
        std::string_view line;
        std::string key;
        for (std::uint64_t offset = catalog.position(); catalog.read_line(line); offset = catalog.position()) {
            if (digests == 0 || !split_file_line(line, file) || size_field_is_zero(line) ||
                !file_line_key(line, file, key))
                continue;
            const std::uint32_t disk = !label.empty() && compare_upper(label, file.label) == 0 ? of_disk : 0;
            const std::size_t before = offsets.size();
            kept.each(hash(key), [&](const Kept& k) {
                offsets.push_back(offset);
                numbers.push_back(k.digest | disk);
                sum_lines.push_back(k.line);
            });
            if (wanted_names != nullptr && offsets.size() > before) RealPaths::add_keys(file, *wanted_names);
        }
    }
    kept.clear();
    if (catalog.failed()) return false;
    if (!offsets.empty() && !(sums_read = keep_belonging(*sums, catalog, offsets, numbers, sum_lines))) return false;

    // The groups in the order of their first lines, each line's offset in
    // its place in the groups.
    constexpr std::uint32_t none = ~std::uint32_t(0);
    std::vector<std::uint32_t> count(digests, 0);
    for (std::uint32_t n : numbers) {
        std::uint32_t& c = count[n & ~of_disk];
        c = (c + 1) | (n & of_disk);
    }
    std::vector<std::uint32_t> place(digests, none);
    std::size_t shown_lines = 0;
    for (std::uint32_t n : numbers) {
        n &= ~of_disk;
        const std::uint32_t c = count[n] & ~of_disk;
        if (place[n] != none || c < 2 || (!label.empty() && !(count[n] & of_disk))) continue;
        place[n] = static_cast<std::uint32_t>(shown_lines);
        shown_lines += c;
        sizes.push_back(c);
    }
    std::vector<std::uint32_t>().swap(count);
    order.resize(shown_lines);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::uint32_t n = numbers[i] & ~of_disk;
        if (place[n] != none) order[place[n]++] = offsets[i];
    }
    return true;
}

int run_copies(const std::string* only_label, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    std::unique_ptr<TextReader> sums;
    if (int status = open_checksum_file(sums); status != 0) return status;
    TextReader& catalog = *files.catalog;
    DiskNaming naming(only_label != nullptr ? *only_label : "");
    const bool has_list = skip_to_file_list(catalog, [&naming](std::string_view line) { naming.disk_line(line); });
    std::string label;  // of the disk --disk names; "": every disk
    if (only_label != nullptr && !catalog.failed()) {
        if (naming.outcome() != DiskNaming::one) {
            dos->write_error(naming.refusal());
            return 1;
        }
        label = naming.key();
    }
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint64_t> order;
    HashFilter wanted_names;  // what real paths take, when there is a names file
    Status sums_read;
    if (has_list &&
        !copy_groups(sums.get(), catalog, label, sizes, order, files.names != nullptr ? &wanted_names : nullptr,
                     sums_read) &&
        !sums_read)
        return cannot_read_file(catalog_paths.sum_path, sums_read);
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    RealPaths paths;
    if (!paths.read(files.names.get(), &wanted_names))
        return cannot_read_file(catalog_paths.names_path, files.names->read_error());

    LineCache lines(catalog);
    std::string text, shown, out;
    FileLine file;
    std::size_t at = 0;
    for (std::uint32_t size : sizes) {
        for (std::uint32_t i = 0; i < size; ++i, ++at) {
            if (!lines.line_at(order[at], text) || !split_file_line(text, file)) continue;
            show_found(shown, text, paths.of(file));
            out += shown;
        }
        out += '\n';
        if (out.size() >= 65536) {
            dos->write_console(out);
            out.clear();
        }
    }
    if (!out.empty()) dos->write_console(out);
    return sizes.empty() ? 1 : 0;
}
