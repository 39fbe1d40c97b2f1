// What the queries of contents share: the checksum file read for the file
// lines it belongs to, and the real paths of a catalogue's file lines.
#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

bool LineChecksums::read(TextReader& in) {
    std::string_view line;
    std::string key, value;
    while (in.read_line(line)) {
        SumLine parts;
        if (!split_sum_line(line, parts)) continue;
        key.assign(parts.label);
        key += '\t';
        key.append(parts.path);
        upper_case(key);
        key += '\t';
        key.append(parts.stamp);
        value = std::to_string(parts.size);
        value += '\t';
        value.append(parts.digest);
        table_.add(key, value);
    }
    return !in.failed();
}

bool LineChecksums::find(std::string_view line, const FileLine& file, std::string_view& digest) const {
    std::string_view stamp = line_stamp(line);
    if (stamp.empty()) return false;
    probe_.assign(file.key);
    upper_case(probe_);
    probe_ += '\t';
    probe_.append(stamp);
    std::string_view value;
    if (!table_.find(probe_, value)) return false;
    const std::size_t tab = value.find('\t');
    std::uint64_t size = 0;
    for (char c : value.substr(0, tab)) size = size * 10 + static_cast<unsigned>(c - '0');
    if (!size_field_is(line, size)) return false;
    digest = value.substr(tab + 1);
    return true;
}

int open_checksums(LineChecksums& sums) {
    std::unique_ptr<TextReader> in;
    Status opened = open_sum_file(catalog_paths.sum_path, in);
    if (!opened) return opened.missing() ? 0 : cannot_read_file(catalog_paths.sum_path, opened);
    if (!sums.read(*in)) return cannot_read_file(catalog_paths.sum_path, in->read_error());
    return 0;
}

bool RealPaths::read(TextReader* names) {
    if (names == nullptr) return true;
    std::string_view line;
    while (names->read_line(line)) {
        NamesLine parts;
        if (!split_names_line(line, parts) || is_identity_line(parts)) continue;
        probe_.assign(parts.label);
        probe_ += '\t';
        probe_.append(parts.path);
        upper_case(probe_);
        hosts_.add(probe_, parts.host);
    }
    return !names->failed();
}

void RealPaths::append_step(std::string& path, std::string_view label, std::string_view dos_path,
                            std::string_view name) {
    probe_.assign(label);
    probe_ += '\t';
    probe_.append(dos_path);
    upper_case(probe_);
    std::string_view host;
    if (hosts_.find(probe_, host)) {
        append_host_component(path, host);
    } else {
        append_lower_component(path, name);
    }
}

std::string RealPaths::of(const FileLine& file) {
    std::string path;
    std::string_view dir = file.directory;
    std::string upper_label(file.label);
    upper_case(upper_label);
    if (dir.size() > 1) {
        std::string key = upper_label + '\t';
        key.append(dir);
        upper_case(key);
        std::string_view made;
        if (dirs_.find(key, made)) {
            path.assign(made);
        } else {
            for (std::size_t at = 1; at <= dir.size();) {
                std::size_t end = dir.find('\\', at);
                if (end == std::string_view::npos) end = dir.size();
                append_step(path, upper_label, dir.substr(0, end), dir.substr(at, end - at));
                at = end + 1;
            }
            dirs_.add(key, path);
        }
    }
    std::string file_path(dir.size() > 1 ? dir : std::string_view());
    file_path += '\\';
    file_path.append(file.name);
    append_step(path, upper_label, file_path, file.name);
    return path;
}

std::string RealPaths::folded_name(const FileLine& file) {
    std::string path;
    std::string file_path(file.directory.size() > 1 ? file.directory : std::string_view());
    file_path += '\\';
    file_path.append(file.name);
    append_step(path, std::string(file.label), file_path, file.name);
    std::string folded;
    const std::string_view name = std::string_view(path).substr(1);
    if (!unicode_fold(name, folded)) {
        folded.assign(name);
        ascii_lower_case(folded.data(), folded.data() + folded.size());
    }
    return folded;
}
