// --only-on LABEL: the file lines of a disk that have no copy on any other
// disk, so that a card is wiped only once all it holds is elsewhere.
//
// What is held grows with the disk, not with the catalogue: its own lines
// (their checksums, names, dates and sizes), the checksum lines of other
// disks that share one of its checksums, and, of the other disks'
// checksum lines that share a date, time and size with one of its files,
// the hash of what ties each to its file line, and its number. A hash only
// narrows: whether a name-alike line of another disk has a checksum is
// decided by the texts in full, those lines' keys compared with the
// checksum lines they may be of, a round of the catalogue's parts at a
// time. Both files are read in parts at once.
#include <algorithm>
#include <atomic>

#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// The date, time and size field of a file line, as a key.
std::string stamp_key(std::string_view line) {
    std::string key(line.substr(stamp_column, label_column - stamp_column));
    upper_case(key);
    return key;
}

// A file line's date, time and size as a checksum line gives them.
void sum_stamp(std::string_view stamp, std::string_view size, std::string& key) {
    key.assign(stamp);
    key += '\t';
    const std::size_t from = key.size();
    key.append(size);
    ascii_upper_case(key.data() + from, key.data() + key.size());
}

// Texts numbered in the order first met.
class Numbered {
public:
    std::uint32_t number(std::string_view text) {
        std::string_view found;
        if (table_.find(text, found)) return decode(found);
        const std::uint32_t n = static_cast<std::uint32_t>(table_.size());
        char bytes[4];
        std::memcpy(bytes, &n, sizeof n);
        table_.add(text, std::string_view(bytes, sizeof bytes));
        return n;
    }
    bool find(std::string_view text, std::uint32_t& n) const {
        std::string_view found;
        if (!table_.find(text, found)) return false;
        n = decode(found);
        return true;
    }
    std::size_t size() const { return table_.size(); }

private:
    static std::uint32_t decode(std::string_view bytes) {
        std::uint32_t n;
        std::memcpy(&n, bytes.data(), sizeof n);
        return n;
    }
    HashTable table_;
};

constexpr std::uint32_t no_number = ~std::uint32_t(0);

// A checksum line of another disk that shares a stamp with one of the
// disk's files: the hash of its key in two halves, and its line's number.
struct Stamped {
    std::uint32_t high, low, line;
};

// Those lines by the high bits of their hashes, each run in the file's
// order.
class StampedLines {
public:
    // From the parts' lines in the file's order, each let go of once placed.
    void index(std::vector<std::vector<Stamped>>& parts) {
        starts_.assign(buckets + 1, 0);
        std::size_t total = 0;
        for (const std::vector<Stamped>& part : parts) {
            for (const Stamped& s : part) ++starts_[bucket(s.high) + 1];
            total += part.size();
        }
        for (std::size_t i = 0; i < buckets; ++i) starts_[i + 1] += starts_[i];
        lines_.resize(total);
        std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (std::vector<Stamped>& part : parts) {
            for (const Stamped& s : part) lines_[next[bucket(s.high)]++] = s;
            std::vector<Stamped>().swap(part);
        }
    }
    // The number of every line of that hash.
    template <typename Take>
    void each(std::uint64_t hash, Take take) const {
        if (starts_.empty()) return;
        const std::uint32_t high = static_cast<std::uint32_t>(hash >> 32), low = static_cast<std::uint32_t>(hash);
        const std::size_t b = bucket(high);
        for (std::uint32_t i = starts_[b]; i < starts_[b + 1]; ++i)
            if (lines_[i].high == high && lines_[i].low == low) take(lines_[i].line);
    }

private:
    static constexpr std::size_t bits = 18;
    static constexpr std::size_t buckets = std::size_t(1) << bits;
    static std::size_t bucket(std::uint32_t high) { return high >> (32 - bits); }
    std::vector<Stamped> lines_;
    std::vector<std::uint32_t> starts_;
};

// What a part of the catalogue found of the other disks' lines: the
// checksums and names of the disk they hold, the names they hold without
// a checksum, and the name-alike lines whose checksum line is known only
// by the hash of its key: their keys, the names they are alike to, and
// the checksum lines they may be of.
struct PartFound {
    std::vector<std::uint32_t> elsewhere, named, unsummed;
    std::string keys;
    std::vector<std::uint32_t> starts, names;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wanted;  // checksum line, line here
    void clear() { *this = PartFound(); }
};

// Settles the unsure lines of parts: each is compared in full with the
// checksum lines it may be of, the checksum file read in its parts; the
// names of those that have none are marked.
Status settle(std::vector<PartFound>& found, std::size_t taken, const LineParts& sum_parts,
              const std::vector<std::uint32_t>& line_bases, std::vector<std::uint8_t>& named_unsummed) {
    // The lines of all parts numbered one after another.
    std::vector<std::uint32_t> first_of(taken + 1, 0);
    for (std::size_t k = 0; k < taken; ++k) {
        first_of[k + 1] = first_of[k] + static_cast<std::uint32_t>(found[k].names.size());
        found[k].starts.push_back(static_cast<std::uint32_t>(found[k].keys.size()));
    }
    if (first_of[taken] == 0) return {};
    std::vector<std::uint8_t> summed(first_of[taken]);
    const Status read = read_wanted_sum_keys(
        sum_parts, line_bases,
        [&](const auto& put, bool placing) {
            for (std::size_t k = 0; k < taken; ++k) {
                for (const auto& w : found[k].wanted) put(w.first, first_of[k] + w.second);
                if (placing) std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(found[k].wanted);
            }
        },
        [&](std::uint32_t n, std::string_view key) {
            const std::size_t k =
                static_cast<std::size_t>(std::upper_bound(first_of.begin(), first_of.end(), n) - first_of.begin()) - 1;
            const PartFound& f = found[k];
            const std::uint32_t i = n - first_of[k];
            if (std::string_view(f.keys).substr(f.starts[i], f.starts[i + 1] - f.starts[i]) == key)
                std::atomic_ref<std::uint8_t>(summed[n]).store(1, std::memory_order_relaxed);
        });
    if (!read) return read;
    for (std::size_t k = 0; k < taken; ++k)
        for (std::uint32_t i = 0; i < found[k].names.size(); ++i)
            if (!summed[first_of[k] + i]) named_unsummed[found[k].names[i]] = 1;
    return {};
}

// One of the disk's file lines: where it starts, the number of its
// checksum (of more than nothing), and of its name with its stamp.
struct Own {
    std::uint64_t offset;
    std::uint32_t digest;
    std::uint32_t name;
};

}  // namespace

bool only_on_lines(TextReader* sums, TextReader& catalog, std::string_view label, LabelChecksums& label_sums,
                   RealPaths& paths, std::vector<std::uint64_t>& shown, Status& sums_read, Status& catalog_read,
                   std::uint64_t (*hash)(std::string_view), std::uint64_t part_size) {
    shown.clear();
    sums_read = catalog_read = {};
    const std::uint64_t list_start = catalog.position();

    // The disk's own lines: their checksums, names with stamps, and stamps.
    std::vector<Own> own;
    Numbered digests, names, stamps, sum_stamps;
    {
        FileLine file;
        std::string_view line, digest;
        std::string key;
        for (std::uint64_t offset = list_start; catalog.read_line(line); offset = catalog.position()) {
            if (!split_file_line(line, file) || compare_upper(label, file.label) != 0) continue;
            Own o{offset, no_number, 0};
            if (!size_field_is_zero(line) && label_sums.find(line, file, digest)) o.digest = digests.number(digest);
            const std::string stamp = stamp_key(line);
            o.name = names.number(stamp + '\t' + paths.folded_name(file));
            stamps.number(stamp);
            if (file_line_key(line, file, key)) {
                // "LABEL\tPATH\tSTAMP\tSIZE": the last two.
                const std::size_t size_tab = key.rfind('\t');
                sum_stamps.number(std::string_view(key).substr(key.rfind('\t', size_tab - 1) + 1));
            }
            own.push_back(o);
        }
    }
    if (catalog.failed() || own.empty()) return !catalog.failed();
    // Names whose answer can turn on whether a line alike has a checksum:
    // those of a file with one.
    std::vector<std::uint8_t> digest_named(names.size());
    for (const Own& o : own)
        if (o.digest != no_number) digest_named[o.name] = 1;

    // Of the other disks' checksum lines: those that share a checksum of
    // the disk's, and the hashes of those that share a stamp; the
    // checksum file in parts.
    HashTable shared;  // sum_line_key: digest
    StampedLines stamped;
    std::unique_ptr<LineParts> sum_parts;
    std::vector<std::uint32_t> line_bases;
    if (sums != nullptr) {
        sum_parts = std::make_unique<LineParts>(*sums, 0, part_size);
        const std::size_t count = sum_parts->size();
        std::vector<std::vector<Stamped>> part_stamped(count);
        std::vector<std::vector<std::string>> part_shared(count);  // key, digest, key, digest...
        std::vector<std::uint32_t> lines(count);
        std::vector<std::uint8_t> ended(count);
        std::vector<Status> errors(count);
        run_parts(count, [&](std::size_t k) {
            SumLine parts;
            std::string stamp, key;
            std::uint32_t n, number = 0;
            ended[k] = !sum_parts->read(
                k,
                [&](std::string_view line, std::uint64_t) {
                    const std::uint32_t at = number++;
                    if (!split_sum_line(line, parts) || compare_upper(label, parts.label) == 0) return;
                    const bool alike = digests.find(parts.digest, n);
                    sum_stamp(parts.stamp, number_text(parts.size, size_width), stamp);
                    const bool same_stamp = sum_stamps.find(stamp, n);
                    if (!alike && !same_stamp) return;
                    sum_line_key(parts, key);
                    if (alike) {
                        part_shared[k].push_back(key);
                        part_shared[k].emplace_back(parts.digest);
                    }
                    if (same_stamp) {
                        const std::uint64_t h = hash(key);
                        part_stamped[k].push_back(
                            {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h), at});
                    }
                },
                errors[k]);
            lines[k] = number;
        });
        const std::size_t taken = parts_taken(ended, errors, sums_read);
        if (!sums_read) return false;
        line_bases.assign(taken + 1, 0);
        for (std::size_t k = 0; k < taken; ++k) {
            line_bases[k + 1] = line_bases[k] + lines[k];
            for (Stamped& s : part_stamped[k]) s.line += line_bases[k];
            for (std::size_t i = 0; i < part_shared[k].size(); i += 2)
                shared.add(part_shared[k][i], part_shared[k][i + 1]);
        }
        part_stamped.resize(taken);
        stamped.index(part_stamped);
    }

    // The other disks' lines, in parts: which checksums of the disk they
    // hold, and which of its names (with stamps) they hold, with a
    // checksum or without. Those whose checksum line is known only by hash
    // wait for a reading of the checksum file, a round of parts at a time.
    std::vector<std::uint8_t> digest_elsewhere(digests.size()), named(names.size()), named_unsummed(names.size());
    {
        const LineParts parts(catalog, list_start, part_size);
        const std::size_t count = parts.size();
        constexpr std::uint64_t share = std::uint64_t(16) << 20;  // bytes of the catalogue a round
        const std::size_t round =
            static_cast<std::size_t>(std::clamp<std::uint64_t>(share / parts.part_bytes(), 1, count));
        std::vector<PartFound> found(round);
        for (std::size_t first = 0; first < count; first += round) {
            const std::size_t these = std::min(round, count - first);
            std::vector<std::uint8_t> ended(these);
            std::vector<Status> errors(these);
            run_parts(these, [&](std::size_t j) {
                PartFound& f = found[j];
                f.clear();
                FileLine file;
                std::string key;
                std::string_view digest;
                std::uint32_t n;
                ended[j] = !parts.read(
                    first + j,
                    [&](std::string_view line, std::uint64_t) {
                        if (!split_file_line(line, file) || compare_upper(label, file.label) == 0) return;
                        const bool keyed = file_line_key(line, file, key);
                        bool summed = false;
                        if (keyed && shared.find(key, digest)) {
                            summed = true;
                            if (!size_field_is_zero(line) && digests.find(digest, n)) f.elsewhere.push_back(n);
                        }
                        const std::string stamp = stamp_key(line);
                        if (!stamps.find(stamp, n)) return;
                        if (!names.find(stamp + '\t' + paths.folded_name(file), n)) return;
                        f.named.push_back(n);
                        if (summed || !digest_named[n] || named_unsummed[n]) return;
                        // A line without a checksum line of its hash has none;
                        // one with such lines waits for them to be read.
                        bool unsure = false;
                        if (keyed)
                            stamped.each(hash(key), [&](std::uint32_t sum_line) {
                                if (!unsure) {
                                    f.starts.push_back(static_cast<std::uint32_t>(f.keys.size()));
                                    f.keys += key;
                                    f.names.push_back(n);
                                    unsure = true;
                                }
                                f.wanted.emplace_back(sum_line, static_cast<std::uint32_t>(f.names.size() - 1));
                            });
                        if (!unsure) f.unsummed.push_back(n);
                    },
                    errors[j]);
            });
            const std::size_t taken = parts_taken(ended, errors, catalog_read);
            if (!catalog_read) return false;
            for (std::size_t j = 0; j < taken; ++j) {
                for (std::uint32_t n : found[j].elsewhere) digest_elsewhere[n] = 1;
                for (std::uint32_t n : found[j].named) named[n] = 1;
                for (std::uint32_t n : found[j].unsummed) named_unsummed[n] = 1;
            }
            if (sum_parts != nullptr && !(sums_read = settle(found, taken, *sum_parts, line_bases, named_unsummed)))
                return false;
            if (taken < these) break;  // the catalogue ended in this round
        }
    }

    // Those without a copy, in catalogue order.
    for (const Own& o : own) {
        // Both with a checksum: the same one; else by name.
        const bool copied =
            o.digest != no_number ? digest_elsewhere[o.digest] || named_unsummed[o.name] : named[o.name];
        if (!copied) shown.push_back(o.offset);
    }
    return true;
}

int run_only_on(const std::string& given, std::vector<std::string>& arguments) {
    // No mistyped label may read as "nothing is only there".
    DiskContentsFiles open;
    if (int status = open_disk_contents(given, arguments, open); status != 0) return status;
    TextReader& catalog = *open.files.catalog;
    RealPaths paths;
    if (!paths.read(open.files.names.get()))
        return cannot_read_file(catalog_paths.names_path, open.files.names->read_error());
    std::vector<std::uint64_t> shown;
    Status sums_read, catalog_read;
    if (open.has_list &&
        !only_on_lines(open.sums.get(), catalog, open.label, open.label_sums, paths, shown, sums_read, catalog_read)) {
        if (!sums_read) return cannot_read_file(catalog_paths.sum_path, sums_read);
        return cannot_read_file(catalog_paths.catalog_path, catalog.failed() ? catalog.read_error() : catalog_read);
    }
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());

    bool any = false;
    LineCache lines(catalog);
    std::string text, one;
    FileLine file;
    for (std::uint64_t offset : shown) {
        if (!lines.line_at(offset, text) || !split_file_line(text, file)) continue;
        any = true;
        show_found(one, text, paths.of(file));
        dos->write_console(one);
    }
    return any ? 1 : 0;
}
