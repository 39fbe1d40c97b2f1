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
// checksum lines they may be of, a share of them at a time.
#include <algorithm>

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
bool by_hash(const Stamped& a, const Stamped& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
bool by_hash_then_line(const Stamped& a, const Stamped& b) {
    return a.high != b.high ? a.high < b.high : a.low != b.low ? a.low < b.low : a.line < b.line;
}

// The name-alike lines of other disks whose checksum line is known only by
// the hash of its key, a share at a time: their keys, the disk's names
// they are alike to, and the checksum lines they may be of. Settled by a
// reading of those lines: a line none of whose candidates has its key in
// full has no checksum.
class Unsure {
public:
    bool full() const { return keys_.size() >= share; }
    void add(std::string_view key, std::uint32_t name) {
        if (keys_.capacity() < share) keys_.reserve(share + (std::size_t(1) << 16));  // grown once, not by doubling
        starts_.push_back(static_cast<std::uint32_t>(keys_.size()));
        keys_.append(key);
        names_.push_back(name);
    }
    void may_be_of(std::uint32_t sum_line) {
        wanted_.emplace_back(sum_line, static_cast<std::uint32_t>(names_.size() - 1));
    }
    // Marks the names of the lines found to have no checksum.
    Status settle(TextReader& sums, std::vector<bool>& named_unsummed) {
        if (names_.empty()) return {};
        starts_.push_back(static_cast<std::uint32_t>(keys_.size()));
        std::sort(wanted_.begin(), wanted_.end());
        std::vector<bool> summed(names_.size());
        std::unique_ptr<TextReader> in = sums.lines_from(0);
        std::string_view line;
        std::string key;
        SumLine parts;
        std::size_t next = 0;
        for (std::uint32_t number = 0; next < wanted_.size() && in->read_line(line); ++number) {
            if (wanted_[next].first != number) continue;
            const bool split = split_sum_line(line, parts);
            if (split) sum_line_key(parts, key);
            for (; next < wanted_.size() && wanted_[next].first == number; ++next) {
                const std::uint32_t n = wanted_[next].second;
                if (split && std::string_view(keys_).substr(starts_[n], starts_[n + 1] - starts_[n]) == key)
                    summed[n] = true;
            }
        }
        if (in->failed()) return in->read_error();
        for (std::size_t n = 0; n < names_.size(); ++n)
            if (!summed[n]) named_unsummed[names_[n]] = true;
        keys_.clear();
        starts_.clear();
        names_.clear();
        wanted_.clear();
        return {};
    }

private:
    static constexpr std::size_t share = std::size_t(16) << 20;  // bytes of keys at a time
    std::string keys_;
    std::vector<std::uint32_t> starts_, names_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wanted_;  // checksum line, line here
};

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
                   std::uint64_t (*hash)(std::string_view)) {
    shown.clear();
    sums_read = catalog_read = {};
    const std::uint64_t list_start = catalog.position();

    // The disk's own lines: their checksums, names with stamps, and stamps.
    std::vector<Own> own;
    Numbered digests, names, stamps, sum_stamps;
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
    if (catalog.failed() || own.empty()) return !catalog.failed();
    // Names whose answer can turn on whether a line alike has a checksum:
    // those of a file with one.
    std::vector<bool> digest_named(names.size());
    for (const Own& o : own)
        if (o.digest != no_number) digest_named[o.name] = true;

    // Of the other disks' checksum lines: those that share a checksum of
    // the disk's, and the hashes of those that share a stamp.
    HashTable shared;  // sum_line_key: digest
    std::vector<Stamped> stamped;
    if (sums != nullptr) {
        std::unique_ptr<TextReader> in = sums->lines_from(0);
        SumLine parts;
        std::string stamp;
        std::uint32_t n;
        for (std::uint32_t number = 0; in->read_line(line); ++number) {
            if (!split_sum_line(line, parts) || compare_upper(label, parts.label) == 0) continue;
            const bool alike = digests.find(parts.digest, n);
            sum_stamp(parts.stamp, number_text(parts.size, size_width), stamp);
            const bool same_stamp = sum_stamps.find(stamp, n);
            if (!alike && !same_stamp) continue;
            sum_line_key(parts, key);
            if (alike) shared.add(key, parts.digest);
            if (same_stamp) {
                const std::uint64_t h = hash(key);
                stamped.push_back({static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h), number});
            }
        }
        if (in->failed()) {
            sums_read = in->read_error();
            return false;
        }
        std::sort(stamped.begin(), stamped.end(), by_hash_then_line);
    }

    // The other disks' lines: which checksums of the disk they hold, and
    // which of its names (with stamps) they hold, with a checksum or
    // without.
    std::vector<bool> digest_elsewhere(digests.size()), named(names.size()), named_unsummed(names.size());
    Unsure unsure;
    {
        std::unique_ptr<TextReader> list = catalog.lines_from(list_start);
        std::uint32_t n;
        while (list->read_line(line)) {
            if (!split_file_line(line, file) || compare_upper(label, file.label) == 0) continue;
            const bool keyed = file_line_key(line, file, key);
            bool summed = false;
            if (keyed && shared.find(key, digest)) {
                summed = true;
                if (!size_field_is_zero(line) && digests.find(digest, n)) digest_elsewhere[n] = true;
            }
            const std::string stamp = stamp_key(line);
            if (!stamps.find(stamp, n)) continue;
            if (!names.find(stamp + '\t' + paths.folded_name(file), n)) continue;
            named[n] = true;
            if (summed || named_unsummed[n] || !digest_named[n]) continue;
            // A line without a checksum line of its hash has none; one with
            // such lines waits for them to be read.
            const std::uint64_t h = keyed ? hash(key) : 0;
            const Stamped probe{static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h), 0};
            const auto [first, last] = keyed ? std::equal_range(stamped.begin(), stamped.end(), probe, by_hash)
                                             : std::make_pair(stamped.end(), stamped.end());
            if (first == last) {
                named_unsummed[n] = true;
                continue;
            }
            unsure.add(key, n);
            for (auto s = first; s != last; ++s) unsure.may_be_of(s->line);
            if (unsure.full() && !(sums_read = unsure.settle(*sums, named_unsummed))) return false;
        }
        if (list->failed()) {
            catalog_read = list->read_error();
            return false;
        }
    }
    if (sums != nullptr && !(sums_read = unsure.settle(*sums, named_unsummed))) return false;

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
