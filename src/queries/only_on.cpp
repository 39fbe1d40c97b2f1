// --only-on LABEL: the file lines of a disk that have no copy on any other
// disk, so that a card is wiped only once all it holds is elsewhere.
//
// What is held grows with the disk, not with the catalogue: its own lines
// (their checksums, names, dates and sizes), the checksum lines of other
// disks that share one of its checksums, and, of the other disks' lines
// that share a date, time and size with one of its files, whether they
// have a checksum, as the hash of what ties the line to its file line. Such
// a hash that collides can only make a file seem to have a checksum, which
// keeps it from counting as a copy by its name: a file is then shown that
// need not be, never the other way round.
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

// One of the disk's file lines: where it starts, the number of its
// checksum (of more than nothing), and of its name with its stamp.
struct Own {
    std::uint64_t offset;
    std::uint32_t digest;
    std::uint32_t name;
};

}  // namespace

int run_only_on(const std::string& given, std::vector<std::string>& arguments) {
    // No mistyped label may read as "nothing is only there".
    DiskContentsFiles open;
    if (int status = open_disk_contents(given, arguments, open); status != 0) return status;
    TextReader& catalog = *open.files.catalog;
    const std::string& label = open.label;
    RealPaths paths;
    if (!paths.read(open.files.names.get()))
        return cannot_read_file(catalog_paths.names_path, open.files.names->read_error());
    const std::uint64_t list_start = catalog.position();

    // The disk's own lines: their checksums, names with stamps, and stamps.
    std::vector<Own> own;
    Numbered digests, names, stamps, sum_stamps;
    FileLine file;
    std::string_view line, digest;
    std::string key;
    if (open.has_list) {
        for (std::uint64_t offset = list_start; catalog.read_line(line); offset = catalog.position()) {
            if (!split_file_line(line, file) || compare_upper(label, file.label) != 0) continue;
            Own o{offset, no_number, 0};
            if (!size_field_is_zero(line) && open.label_sums.find(line, file, digest))
                o.digest = digests.number(digest);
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
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());

    // Of the other disks' checksum lines: those that share a checksum of
    // the disk's, and the hashes of those that share a stamp.
    HashTable shared;  // sum_line_key: digest
    std::vector<std::uint64_t> stamped;
    if (open.sums != nullptr && !own.empty()) {
        std::unique_ptr<TextReader> in = open.sums->lines_from(0);
        SumLine parts;
        std::string stamp;
        std::uint32_t n;
        while (in->read_line(line)) {
            if (!split_sum_line(line, parts) || compare_upper(label, parts.label) == 0) continue;
            const bool alike = digests.find(parts.digest, n);
            sum_stamp(parts.stamp, number_text(parts.size, size_width), stamp);
            const bool same_stamp = sum_stamps.find(stamp, n);
            if (!alike && !same_stamp) continue;
            sum_line_key(parts, key);
            if (alike) shared.add(key, parts.digest);
            if (same_stamp) stamped.push_back(text_hash(key));
        }
        if (in->failed()) return cannot_read_file(catalog_paths.sum_path, in->read_error());
        std::sort(stamped.begin(), stamped.end());
    }

    // The other disks' lines: which checksums of the disk they hold, and
    // which of its names (with stamps) they hold, with a checksum or
    // without.
    std::vector<bool> digest_elsewhere(digests.size()), named(names.size()), named_unsummed(names.size());
    if (open.has_list && !own.empty()) {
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
            if (!summed) summed = keyed && std::binary_search(stamped.begin(), stamped.end(), text_hash(key));
            if (!summed) named_unsummed[n] = true;
        }
        if (list->failed()) return cannot_read_file(catalog_paths.catalog_path, list->read_error());
    }

    // Those without a copy, in catalogue order.
    bool any = false;
    LineCache lines(catalog);
    std::string text, shown;
    for (const Own& o : own) {
        // Both with a checksum: the same one; else by name.
        const bool copied =
            o.digest != no_number ? digest_elsewhere[o.digest] || named_unsummed[o.name] : named[o.name];
        if (copied || !lines.line_at(o.offset, text) || !split_file_line(text, file)) continue;
        any = true;
        show_found(shown, text, paths.of(file));
        dos->write_console(shown);
    }
    return any ? 1 : 0;
}
