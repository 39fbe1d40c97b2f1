// What the queries of contents share: the checksum file opened, the key
// that ties its lines to file lines, one label's lines read, the lines of
// a file read again by their offsets, and the real paths of file lines.
#include <algorithm>

#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

// ---- the checksum file ----

int open_checksum_file(std::unique_ptr<TextReader>& sums) {
    Status opened = open_sum_file(catalog_paths.sum_path, sums);
    if (opened) return 0;
    // A missing checksum file is no failure: the caller gets status 0 and a null reader, which
    // LabelChecksums::read takes as no checksums at all.
    sums.reset();
    return opened.missing() ? 0 : cannot_read_file(catalog_paths.sum_path, opened);
}

// Meant for after the lines are read: read_line gives false at an error as well as at the end, so
// a loop over it cannot tell the two apart.
int checksum_file_status(const TextReader& in) {
    return in.failed() ? cannot_read_file(catalog_paths.sum_path, in.read_error()) : 0;
}

// On success the catalogue stands at its file list, ready for the caller to read on, and the
// label's checksums are already in memory. When has_list is false there is no file list to read.
int open_disk_contents(const std::string& given, std::vector<std::string>& arguments, DiskContentsFiles& open) {
    if (int status = open_catalog_files(arguments, open.files); status != 0) return status;
    if (int status = open_checksum_file(open.sums); status != 0) return status;
    TextReader& catalog = *open.files.catalog;
    DiskNaming naming(given);
    open.has_list = skip_to_file_list(catalog, [&naming](std::string_view line) { naming.disk_line(line); });
    // Checked before the naming outcome: a disk list cut short by a read error could make a good
    // label look unknown.
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    if (naming.outcome() != DiskNaming::one) {
        dos->write_error(naming.refusal());
        return 3;
    }
    open.label = naming.key();
    if (Status read = open.label_sums.read(open.sums.get(), open.label); !read)
        return cannot_read_file(catalog_paths.sum_path, read);
    return 0;
}

// ---- the key of a line and its file line ----

void sum_line_key(const SumLine& parts, std::string& key) {
    key.assign(parts.label);
    key += '\t';
    key.append(parts.path);
    // Label and path are folded before the stamp is added, so the stamp stays as written; the size
    // is then folded alone, from its first byte on.
    upper_case(key);
    key += '\t';
    key.append(parts.stamp);
    key += '\t';
    const std::size_t from = key.size();
    key += number_text(parts.size, size_width);
    ascii_upper_case(key.data() + from, key.data() + key.size());
}

// Must give byte for byte what sum_line_key gives for the same file, or no checksum is found for
// it. file.key already holds the label, a tab and the path; the size loses its leading blanks, so
// "   1234" adds "1234". False, with no usable key, when the stamp is missing, the line is too
// short or the size is blank.
bool file_line_key(std::string_view line, const FileLine& file, std::string& key) {
    const std::string_view stamp = line_stamp(line);
    if (stamp.empty() || line.size() < size_column + size_width) return false;
    std::string_view field = line.substr(size_column, size_width);
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    field.remove_prefix(first);
    key.assign(file.key);
    key += '\t';
    key.append(stamp);
    key += '\t';
    const std::size_t from = key.size();
    key.append(field);
    ascii_upper_case(key.data() + from, key.data() + key.size());
    return true;
}

// True just for a lone 0 after blanks: "     0" passes, "    10" does not, and neither does a
// short line or a blank field.
bool size_field_is_zero(std::string_view line) {
    if (line.size() < size_column + size_width) return false;
    const std::string_view field = line.substr(size_column, size_width);
    const std::size_t first = field.find_first_not_of(' ');
    return first != std::string_view::npos && field.substr(first) == "0";
}

// ---- one label's lines ----

Status LabelChecksums::read(TextReader* in, std::string_view label) {
    // Cleared before the null test, so that without a checksum file nothing of a label read
    // earlier is still found.
    table_.clear();
    if (in == nullptr) return {};
    // Wherever they stand (a file edited by hand may hold them anywhere).
    std::unique_ptr<TextReader> from = in->lines_from(0);
    std::string_view line;
    SumLine parts;
    while (from->read_line(line)) {
        if (!is_label_sum_line(line, label) || !split_sum_line(line, parts)) continue;
        sum_line_key(parts, key_);
        table_.add(key_, parts.digest);
    }
    if (from->failed()) {
        // Half a table would make files whose lines were not reached look as if they had no
        // checksum, so an error leaves it empty.
        table_.clear();
        return from->read_error();
    }
    return {};
}

bool LabelChecksums::find(std::string_view line, const FileLine& file, std::string_view& digest) {
    return table_.size() > 0 && file_line_key(line, file, key_) && table_.find(key_, digest);
}

// ---- lines in parts ----

LineParts::LineParts(TextReader& file, std::uint64_t from, std::uint64_t part_size) : file_(file) {
    const std::uint64_t size = file_size(file);
    const std::uint64_t bytes = size > from ? size - from : 0;
    // One part for each part_size bytes, at least 1 and at most 1024. With from 100, a file of
    // 1100 bytes and part_size 300, 1000 bytes make 3 parts, starting at 100, 433 and 766.
    // Multiplying before dividing spreads the remainder over the parts.
    const std::uint64_t count =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(bytes / std::max<std::uint64_t>(part_size, 1), 1024));
    for (std::uint64_t k = 0; k < count; ++k) starts_.push_back(from + bytes * k / count);
    part_bytes_ = std::max<std::uint64_t>(bytes / count, 1);
}

// A reading straight through would stop where the first part ended early, so later parts are
// dropped even if they were read: ended {0, 1, 1} gives 2. The error taken from that part may be a
// good status, when the text ended there without a failure.
std::size_t parts_taken(const std::vector<std::uint8_t>& ended, const std::vector<Status>& errors, Status& error) {
    for (std::size_t k = 0; k < ended.size(); ++k) {
        if (ended[k]) {
            error = errors[k];
            return k + 1;
        }
    }
    return ended.size();
}

// line_bases needs one entry more than there are parts, the last being the count of lines.
// each_wanted runs twice and must give the same pairs both times. take is called from several
// parts at once, so it may write just what belongs to its number.
Status read_wanted_sum_keys(
    const LineParts& sum_parts, const std::vector<std::uint32_t>& line_bases,
    const std::function<void(const std::function<void(std::uint32_t line, std::uint32_t number)>& put, bool placing)>&
        each_wanted,
    const std::function<void(std::uint32_t number, std::string_view key)>& take) {
    const std::size_t sum_count = line_bases.size() - 1;
    if (sum_count == 0) return {};
    const auto part_of = [&](std::uint32_t line) {
        return std::min<std::size_t>(
            static_cast<std::size_t>(std::upper_bound(line_bases.begin(), line_bases.end(), line) -
                                     line_bases.begin()) -
                1,
            sum_count - 1);
    };
    // The pairs placed by the part of the file their lines are in.
    std::vector<std::uint32_t> part_at(sum_count + 1, 0);
    each_wanted([&](std::uint32_t line, std::uint32_t) { ++part_at[part_of(line) + 1]; }, false);
    // Counts become starts: 2, 0 and 3 pairs give 0, 2, 2, 5, so part 2 owns places 2 to 4 and the
    // parts can sort and read theirs without a lock.
    for (std::size_t k = 0; k < sum_count; ++k) part_at[k + 1] += part_at[k];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wanted(part_at[sum_count]);
    {
        std::vector<std::uint32_t> next(part_at.begin(), part_at.end() - 1);
        each_wanted(
            [&](std::uint32_t line, std::uint32_t number) {
                wanted[next[part_of(line)]++] = {line, number};
            },
            true);
    }
    std::vector<Status> errors(sum_count);
    run_parts(sum_count, [&](std::size_t k) {
        const auto first = wanted.begin() + part_at[k], last = wanted.begin() + part_at[k + 1];
        if (first == last) return;
        // Ordered by line, so that one pass through the part meets the wanted lines in turn.
        std::sort(first, last);
        SumLine fields;
        std::string key;
        std::uint32_t number = line_bases[k];
        auto next = first;
        sum_parts.read(
            k,
            [&](std::string_view line, std::uint64_t) {
                // Counted for every line, wanted or not, because line_bases counts them all.
                const std::uint32_t at = number++;
                if (next == last || next->first != at) return;
                const bool split = split_sum_line(line, fields);
                if (split) sum_line_key(fields, key);
                // Several numbers may want one line. They are stepped over even when the line does
                // not split, or next would stay behind and no later line would match.
                for (; next != last && next->first == at; ++next)
                    if (split) take(next->second, key);
            },
            errors[k]);
    });
    // take may have run for other parts by now, so after an error the caller must drop what it
    // gathered.
    for (const Status& e : errors)
        if (!e) return e;
    return {};
}

// ---- lines by their offsets ----

bool LineCache::line_at(std::uint64_t offset, std::string& line) {
    constexpr std::size_t block_size = std::size_t(1) << 16;
    // Blocks begin at multiples of 65536: offset 70000 lies in the block at 65536, 4464 bytes in.
    const std::uint64_t at = offset - offset % block_size;
    Block* block = nullptr;
    for (Block& b : blocks_)
        if (b.bytes != nullptr && b.at == at) block = &b;
    if (block == nullptr) {
        if (blocks_.size() < kept_) {
            blocks_.emplace_back();
            block = &blocks_.back();
            block->bytes = std::make_unique<char[]>(block_size);
        } else {
            // With kept_ blocks in use, the one used longest ago is read over.
            block = &*std::min_element(blocks_.begin(), blocks_.end(),
                                       [](const Block& a, const Block& b) { return a.used < b.used; });
        }
        const long got = file_.read_at(at, block->bytes.get(), block_size);
        if (got < 0) {
            block->size = 0;
            // No multiple of the block size equals this value, so a block whose read failed cannot
            // be matched later.
            block->at = ~std::uint64_t(0);
            return file_.line_at(offset, line);
        }
        block->at = at;
        block->size = static_cast<std::size_t>(got);
    }
    block->used = ++clock_;
    // A line that ends in the block with LF or CR LF, and holds no other
    // CR and no Ctrl-Z, is taken from it; any other is read as the file's
    // own rules read it.
    const std::size_t from = static_cast<std::size_t>(offset - at);
    const char* begin = block->bytes.get() + from;
    const char* end = block->bytes.get() + block->size;
    if (from >= block->size) return file_.line_at(offset, line);
    const char* stop = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    // No line end in the block: the line runs on into the next one, or is the last and has none.
    if (stop == nullptr) return file_.line_at(offset, line);
    const char* last = stop > begin && stop[-1] == '\r' ? stop - 1 : stop;
    for (const char* p = begin; p < last; ++p)
        if (*p == '\r' || *p == 26) return file_.line_at(offset, line);
    line.assign(begin, last);
    return true;
}

// ---- real paths ----

void RealPaths::take(std::string_view line) {
    NamesLine parts;
    if (!split_names_line(line, parts) || is_identity_line(parts)) return;
    probe_.assign(parts.label);
    probe_ += '\t';
    probe_.append(parts.path);
    upper_case(probe_);
    hosts_.add(probe_, parts.host);
}

bool RealPaths::read(TextReader* names, const HashFilter* only) {
    if (names == nullptr) return true;
    std::string_view line;
    NamesLine parts;
    while (names->read_line(line)) {
        if (only != nullptr) {
            if (!split_names_line(line, parts) || is_identity_line(parts)) continue;
            probe_.assign(parts.label);
            probe_ += '\t';
            probe_.append(parts.path);
            upper_case(probe_);
            // The filter may let through a name nobody asked for; that costs memory, not
            // correctness, as lookups compare the full key.
            if (!only->may_hold(probe_)) continue;
        }
        take(line);
    }
    return !names->failed();
}

Status RealPaths::read_label(TextReader* names, std::string_view label) {
    if (names == nullptr) return {};
    std::string_view line;
    NamesLine parts;
    while (names->read_line(line))
        if (split_names_line(line, parts) && compare_upper(label, parts.label) == 0) take(line);
    return names->read_error();
}

void RealPaths::add_keys(const FileLine& file, HashFilter& filter) {
    const std::string_view key = file.key;
    filter.add(key);
    // Every folder above the file: "LABEL\t\DOCS", "LABEL\t\DOCS\1988".
    const std::size_t top = label_width + 1;
    // Finds the folders above the last one; the last has no backslash inside this range and is
    // added below. The offsets hold as long as the key's label fills label_width.
    for (std::size_t at = top + 1; at < top + file.directory.size(); ++at)
        if (key[at] == '\\') filter.add(key.substr(0, at));
    if (file.directory.size() > 1) filter.add(key.substr(0, top + file.directory.size()));
}

// Looks up the whole DOS path so far but adds one component, so a path may mix real names with
// lower-case DOS names where a step has none.
void RealPaths::append_step(std::string& path, std::string& probe, std::string_view label, std::string_view dos_path,
                            std::string_view name) const {
    probe.assign(label);
    probe += '\t';
    probe.append(dos_path);
    upper_case(probe);
    std::string_view host;
    if (hosts_.find(probe, host)) {
        append_host_component(path, host);
    } else {
        append_lower_component(path, name);
    }
}

std::string RealPaths::of(const FileLine& file) {
    std::string path;
    std::string_view dir = file.directory;
    // This branch writes no member, so several threads may run it at once; the one below writes
    // probe_ and dirs_ and needs a single caller at a time.
    if (hosts_.size() == 0) {
        // No real names: DOS names in lower case.
        for (std::size_t at = 1; dir.size() > 1 && at <= dir.size();) {
            std::size_t end = dir.find('\\', at);
            if (end == std::string_view::npos) end = dir.size();
            append_lower_component(path, dir.substr(at, end - at));
            at = end + 1;
        }
        append_lower_component(path, file.name);
        return path;
    }
    std::string upper_label(file.label);
    upper_case(upper_label);
    if (dir.size() > 1) {
        std::string key = upper_label + '\t';
        key.append(dir);
        upper_case(key);
        std::string_view made;
        // A folder is built once; its other files then need just one lookup, for their own names.
        if (dirs_.find(key, made)) {
            path.assign(made);
        } else {
            for (std::size_t at = 1; at <= dir.size();) {
                std::size_t end = dir.find('\\', at);
                if (end == std::string_view::npos) end = dir.size();
                append_step(path, probe_, upper_label, dir.substr(0, end), dir.substr(at, end - at));
                at = end + 1;
            }
            dirs_.add(key, path);
        }
    }
    // For the root the directory is left out, giving "\A.TXT" and not two backslashes.
    std::string file_path(dir.size() > 1 ? dir : std::string_view());
    file_path += '\\';
    file_path.append(file.name);
    append_step(path, probe_, upper_label, file_path, file.name);
    return path;
}

std::string RealPaths::folded_name(const FileLine& file) const {
    std::string path, probe;
    std::string file_path(file.directory.size() > 1 ? file.directory : std::string_view());
    file_path += '\\';
    file_path.append(file.name);
    append_step(path, probe, std::string(file.label), file_path, file.name);
    std::string folded;
    // Drops the separator that append_step puts before the name.
    const std::string_view name = std::string_view(path).substr(1);
    // A name that cannot be folded as Unicode is still matched without regard to ASCII case.
    if (!unicode_fold(name, folded)) {
        folded.assign(name);
        ascii_lower_case(folded.data(), folded.data() + folded.size());
    }
    return folded;
}
