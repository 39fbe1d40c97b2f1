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
// by their offsets. Each reading is cut into parts read at once.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// The hashes of checksums seen once, and seen more than once: a hash
// never seen twice is a checksum held once (a few held once share their
// bits with another and are kept for nothing). Added to by several parts
// at once.
class SeenTwice {
public:
    SeenTwice() : bits_(std::make_unique<std::atomic<std::uint64_t>[]>(2 * words)) {}
    void add(std::uint64_t hash) {
        // Both words of a hash side by side: one line of the cache.
        std::atomic<std::uint64_t>* pair = &bits_[2 * ((hash >> 6) & (words - 1))];
        const std::uint64_t bit = std::uint64_t(1) << (hash & 63);
        if (pair[1].load(std::memory_order_relaxed) & bit) return;
        if (pair[0].fetch_or(bit, std::memory_order_relaxed) & bit) pair[1].fetch_or(bit, std::memory_order_relaxed);
    }
    bool twice(std::uint64_t hash) const {
        return (bits_[2 * ((hash >> 6) & (words - 1)) + 1].load(std::memory_order_relaxed) >> (hash & 63)) & 1;
    }

private:
    static constexpr std::size_t words = std::size_t(1) << 19;  // 4 MB of each
    std::unique_ptr<std::atomic<std::uint64_t>[]> bits_;        // seen once, seen twice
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
    // most: room for so many, touched only as used.
    DigestNumbers(std::uint64_t (*hash)(std::string_view), std::size_t most) : hash_(hash) { digests_.reserve(most); }
    std::uint32_t number(const Digest& d) {
        if ((digests_.size() + 1) * 10 > slots_.size() * 7) grow();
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
        slots_.assign(slots_.empty() ? 256 : slots_.size() * 2, 0u);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < digests_.size(); ++i) {
            std::size_t at = hash_of(digests_[i]) & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }
    std::uint64_t (*hash_)(std::string_view);
    std::vector<Digest> digests_;
    std::vector<std::uint32_t> slots_;
};

// A lock held for a few steps: waited for by spinning, not by sleeping.
class SpinLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire))
            for (unsigned spins = 0; held_.load(std::memory_order_relaxed);)
                if (++spins % 1024 == 0) std::this_thread::yield();  // its holder may be waiting for a core
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// The same for several parts at once: shards by the checksum's hash, each
// numbered alone ("shard, number in it" until all are known, then one
// number each).
class SharedDigestNumbers {
public:
    // lines: how many there can be in all.
    SharedDigestNumbers(std::uint64_t (*hash)(std::string_view), std::size_t lines) {
        // Room for twice a shard's share, so that few grow while locked.
        for (Shard& s : shards_) s.numbers = std::make_unique<DigestNumbers>(hash, 2 * lines / shards + 1024);
    }
    std::uint32_t number(const Digest& d, std::uint64_t hash) {
        const std::uint32_t shard = static_cast<std::uint32_t>(hash >> (64 - shard_bits));
        Shard& s = shards_[shard];
        const std::lock_guard<SpinLock> hold(s.lock);
        return shard << in_shard_bits | s.numbers->number(d);
    }
    // Once all are numbered: where each shard's numbers begin, and how many.
    std::uint32_t settle() {
        std::uint32_t total = 0;
        for (Shard& s : shards_) {
            s.first = total;
            total += static_cast<std::uint32_t>(s.numbers->size());
            s.numbers.reset();
        }
        return total;
    }
    std::uint32_t final_number(std::uint32_t n) const {
        return shards_[n >> in_shard_bits].first + (n & ((std::uint32_t(1) << in_shard_bits) - 1));
    }

private:
    static constexpr unsigned shard_bits = 6, in_shard_bits = 26;
    static constexpr std::size_t shards = std::size_t(1) << shard_bits;
    struct alignas(64) Shard {
        SpinLock lock;
        std::unique_ptr<DigestNumbers> numbers;
        std::uint32_t first = 0;
    };
    Shard shards_[shards];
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
    // From the parts' lines in the file's order, each part let go of once
    // placed; their checksums given their final numbers.
    void index(std::vector<std::vector<Kept>>& parts, const SharedDigestNumbers& numbers) {
        starts_.assign(buckets + 1, 0);
        std::size_t total = 0;
        for (const std::vector<Kept>& part : parts) {
            for (const Kept& k : part) ++starts_[bucket(k.high) + 1];
            total += part.size();
        }
        for (std::size_t i = 0; i < buckets; ++i) starts_[i + 1] += starts_[i];
        lines_.resize(total);
        std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (std::vector<Kept>& part : parts) {
            for (Kept k : part) {
                k.digest = numbers.final_number(k.digest);
                lines_[next[bucket(k.high)]++] = k;
            }
            std::vector<Kept>().swap(part);
        }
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

// The checksum file read twice, in parts: the lines whose checksum another
// line may share, by key; where each part's lines begin in the count of
// lines; the error that ended the reading, if one did.
Status read_shared(const LineParts& parts, KeptLines& kept, std::vector<std::uint32_t>& line_bases,
                   std::uint32_t& digests, std::uint64_t (*digest_hash)(std::string_view)) {
    const std::size_t count = parts.size();
    std::vector<std::uint8_t> ended(count);
    std::vector<Status> errors(count);
    Status error;
    // First what may stand more than once: any line's last 64 bytes (a
    // line that is none adds only a checksum kept for nothing).
    auto seen = std::make_unique<SeenTwice>();
    std::vector<std::uint32_t> lines(count);
    run_parts(count, [&](std::size_t k) {
        std::uint32_t n = 0;
        ended[k] = !parts.read(
            k,
            [&](std::string_view line, std::uint64_t) {
                ++n;
                if (const std::string_view digits = last_digits(line); !digits.empty()) seen->add(digest_hash(digits));
            },
            errors[k]);
        lines[k] = n;
    });
    std::size_t taken = parts_taken(ended, errors, error);
    if (!error) return error;
    line_bases.assign(taken + 1, 0);
    for (std::size_t k = 0; k < taken; ++k) line_bases[k + 1] = line_bases[k] + lines[k];

    SharedDigestNumbers numbers(digest_hash, line_bases.back());
    std::vector<std::vector<Kept>> part_kept(taken);
    std::fill(ended.begin(), ended.end(), 0);
    run_parts(taken, [&](std::size_t k) {
        SumLine fields;
        std::string key;
        std::uint32_t number = line_bases[k];
        std::vector<Kept>& out = part_kept[k];
        // Room for every line of the part, touched only as used.
        out.reserve(line_bases[k + 1] - line_bases[k]);
        parts.read(
            k,
            [&](std::string_view line, std::uint64_t) {
                const std::uint32_t at = number++;
                const std::string_view digits = last_digits(line);
                if (digits.empty()) return;
                const std::uint64_t hash = digest_hash(digits);
                if (!seen->twice(hash) || !split_sum_line(line, fields) || fields.size == 0) return;
                sum_line_key(fields, key);
                const std::uint64_t key_hash = digest_hash(key);
                out.push_back({static_cast<std::uint32_t>(key_hash >> 32), static_cast<std::uint32_t>(key_hash),
                               numbers.number(digest_bytes(fields.digest), hash), at});
            },
            errors[k]);
    });
    // A second reading that met an error where the first did not.
    for (std::size_t k = 0; k < taken; ++k)
        if (!errors[k]) return errors[k];
    seen.reset();
    digests = numbers.settle();
    kept.index(part_kept, numbers);
    return {};
}

// Of the file lines that may be of kept checksum lines (offsets, in the
// catalogue's order, each with the number of the checksum line it may be
// of), those whose key is that line's in full, each once, with its first
// such line: the hash only brought them together. The keys of as many
// file lines as a share of memory holds at a time, then the checksum
// file read for theirs, both in parts.
Status keep_belonging(const LineParts& sum_parts, const std::vector<std::uint32_t>& line_bases, TextReader& catalog,
                      std::vector<std::uint64_t>& offsets, std::vector<std::uint32_t>& numbers,
                      std::vector<std::uint32_t>& sum_lines) {
    constexpr std::size_t share = std::size_t(24) << 20;  // bytes at a time
    constexpr std::size_t each_line = 16;                 // held for a file line beside its key
    std::vector<std::uint8_t> belongs(offsets.size());
    using Span = std::pair<std::uint32_t, std::uint32_t>;  // of a key in its slice's text
    std::size_t window = share / (64 + each_line);         // file lines at a time, until their keys are known
    for (std::size_t from = 0; from < offsets.size();) {
        const std::size_t to = std::min(offsets.size(), from + window);
        // The keys, a slice of the window to a part.
        const std::size_t slices = std::min<std::size_t>((to - from) / 4096 + 1, 4 * parts_at_once());
        const std::size_t per = (to - from + slices - 1) / slices;
        std::vector<std::string> keys(slices);
        std::vector<std::vector<Span>> spans(slices);
        run_parts(slices, [&](std::size_t j) {
            const std::size_t a = from + j * per, b = std::min(to, a + per);
            LineCache lines(catalog, 2);
            std::string text, key;
            FileLine file;
            std::string& arena = keys[j];
            std::vector<Span>& at = spans[j];
            at.reserve(b > a ? b - a : 0);
            for (std::size_t i = a; i < b; ++i) {
                if (i > a && offsets[i] == offsets[i - 1]) {
                    at.push_back(at.back());
                    continue;
                }
                const std::uint32_t start = static_cast<std::uint32_t>(arena.size());
                if (lines.line_at(offsets[i], text) && split_file_line(text, file) && file_line_key(text, file, key))
                    arena += key;
                at.emplace_back(start, static_cast<std::uint32_t>(arena.size()) - start);
            }
        });
        std::size_t bytes = 0;
        for (const std::string& k : keys) bytes += k.size();

        // Each file line's key against its checksum lines'.
        const Status read = read_wanted_sum_keys(
            sum_parts, line_bases,
            [&](const auto& put, bool) {
                for (std::size_t i = from; i < to; ++i) put(sum_lines[i], static_cast<std::uint32_t>(i));
            },
            [&](std::uint32_t i, std::string_view key) {
                const std::size_t j = (i - from) / per;
                const Span& span = spans[j][i - from - j * per];
                if (std::string_view(keys[j]).substr(span.first, span.second) == key) belongs[i] = 1;
            });
        if (!read) return read;
        // As many next time as the share holds of keys of this size.
        const std::size_t line_bytes = bytes / (to - from) + 1 + each_line;
        window = std::max<std::size_t>(share / line_bytes, 1024);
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
                 std::vector<std::uint64_t>& order, HashFilter* wanted_names, Status& sums_read, Status& catalog_read,
                 std::uint64_t (*hash)(std::string_view), std::uint64_t part_size) {
    sizes.clear();
    order.clear();
    sums_read = catalog_read = {};
    KeptLines kept;
    std::uint32_t digests = 0;
    std::vector<std::uint32_t> line_bases;
    std::unique_ptr<LineParts> sum_parts;
    if (sums != nullptr) {
        sum_parts = std::make_unique<LineParts>(*sums, 0, part_size);
        if (!(sums_read = read_shared(*sum_parts, kept, line_bases, digests, hash))) return false;
    }
    if (digests == 0) {
        // Nothing can be shown; the catalogue is still read to its end.
        std::string_view line;
        while (catalog.read_line(line)) {
        }
        catalog_read = catalog.read_error();
        return !catalog.failed();
    }

    // The file lines that may be of kept checksum lines: where each starts,
    // the checksum's number (the top bit: a line of the disk label names)
    // and the checksum line's number, once for each kept line of its hash;
    // a part of the catalogue at a time.
    constexpr std::uint32_t of_disk = std::uint32_t(1) << 31;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> numbers, sum_lines;
    {
        const LineParts parts(catalog, catalog.position(), part_size);
        struct Found {
            std::vector<std::uint64_t> offsets;
            std::vector<std::uint32_t> numbers, sum_lines;
        };
        std::vector<Found> found(parts.size());
        std::vector<std::uint8_t> ended(parts.size());
        std::vector<Status> errors(parts.size());
        run_parts(parts.size(), [&](std::size_t k) {
            FileLine file;
            std::string key;
            Found& f = found[k];
            ended[k] = !parts.read(
                k,
                [&](std::string_view line, std::uint64_t offset) {
                    if (!split_file_line(line, file) || size_field_is_zero(line) || !file_line_key(line, file, key))
                        return;
                    const std::uint32_t disk = !label.empty() && compare_upper(label, file.label) == 0 ? of_disk : 0;
                    kept.each(hash(key), [&](const Kept& k) {
                        f.offsets.push_back(offset);
                        f.numbers.push_back(k.digest | disk);
                        f.sum_lines.push_back(k.line);
                    });
                },
                errors[k]);
        });
        kept.clear();
        const std::size_t taken = parts_taken(ended, errors, catalog_read);
        if (!catalog_read) return false;
        std::size_t total = 0;
        for (std::size_t k = 0; k < taken; ++k) total += found[k].offsets.size();
        offsets.reserve(total);
        numbers.reserve(total);
        sum_lines.reserve(total);
        for (std::size_t k = 0; k < taken; ++k) {
            Found& f = found[k];
            offsets.insert(offsets.end(), f.offsets.begin(), f.offsets.end());
            numbers.insert(numbers.end(), f.numbers.begin(), f.numbers.end());
            sum_lines.insert(sum_lines.end(), f.sum_lines.begin(), f.sum_lines.end());
            std::vector<std::uint64_t>().swap(f.offsets);
            std::vector<std::uint32_t>().swap(f.numbers);
            std::vector<std::uint32_t>().swap(f.sum_lines);
        }
    }
    if (!offsets.empty() && !(sums_read = keep_belonging(*sum_parts, line_bases, catalog, offsets, numbers, sum_lines)))
        return false;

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
    LineCache lines(catalog, 2);
    std::string text;
    FileLine file;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::uint32_t n = numbers[i] & ~of_disk;
        if (place[n] == none) continue;
        order[place[n]++] = offsets[i];
        // What the real path of a line shown takes of the names file.
        if (wanted_names != nullptr && lines.line_at(offsets[i], text) && split_file_line(text, file))
            RealPaths::add_keys(file, *wanted_names);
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
    Status sums_read, catalog_read;
    if (has_list && !copy_groups(sums.get(), catalog, label, sizes, order,
                                 files.names != nullptr ? &wanted_names : nullptr, sums_read, catalog_read)) {
        if (!sums_read) return cannot_read_file(catalog_paths.sum_path, sums_read);
        return cannot_read_file(catalog_paths.catalog_path, catalog_read);
    }
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    RealPaths paths;
    if (!paths.read(files.names.get(), &wanted_names))
        return cannot_read_file(catalog_paths.names_path, files.names->read_error());

    // The groups' lines as --find shows them, a run of groups to a part,
    // a round of parts at a time written in their order (real paths from
    // a names file are made one at a time: they keep what they made).
    const bool at_once = !paths.holds_names();
    const std::size_t round = at_once ? 2 * parts_at_once() : 1;
    constexpr std::size_t part_lines = 8192;
    std::vector<std::size_t> group_at{0}, line_at{0};  // where each part's groups and lines begin
    for (std::size_t g = 0; g < sizes.size();) {
        std::size_t lines = 0;
        for (; g < sizes.size() && lines < part_lines; ++g) lines += sizes[g];
        group_at.push_back(g);
        line_at.push_back(line_at.back() + lines);
    }
    const std::size_t parts = group_at.size() - 1;
    std::vector<std::string> out(round);
    for (std::size_t first = 0; first < parts; first += round) {
        const std::size_t these = std::min(round, parts - first);
        run_parts(these, [&](std::size_t j) {
            const std::size_t part = first + j;
            LineCache lines(catalog, 2);
            std::string text, shown;
            FileLine file;
            std::string& to = out[j];
            to.clear();
            std::size_t at = line_at[part];
            for (std::size_t g = group_at[part]; g < group_at[part + 1]; ++g) {
                for (std::uint32_t i = 0; i < sizes[g]; ++i, ++at) {
                    if (!lines.line_at(order[at], text) || !split_file_line(text, file)) continue;
                    show_found(shown, text, paths.of(file));
                    to += shown;
                }
                to += '\n';
            }
        });
        for (std::size_t j = 0; j < these; ++j) dos->write_console(out[j]);
    }
    return sizes.empty() ? 1 : 0;
}
