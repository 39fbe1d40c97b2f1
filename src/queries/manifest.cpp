// --manifest LABEL: a disk's checksums in the form coreutils' sha256sum
// writes and `sha256sum -c` reads, paths from the disk's root.
#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// The path as sha256sum writes it: `\`, LF and CR escaped, and whether it
// was; false when it holds a control code no escape of sha256sum writes
// (and that the console must not receive).
bool manifest_path(std::string_view path, std::string& out, bool& escaped) {
    out.clear();
    escaped = false;
    for (std::size_t i = 0; i < path.size();) {
        bool c1 = false;
        const std::size_t length = host_char_at(path, i, c1);
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c1) return false;
        if (c == '\\' || c == '\n' || c == '\r') {
            out += '\\';
            out += c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
            escaped = true;
        } else if (c < 32 || c == 127) {
            return false;
        } else {
            out.append(path.substr(i, length));
        }
        i += length;
    }
    return true;
}

}  // namespace

int run_manifest(const std::string& given, std::vector<std::string>& arguments) {
    DiskContentsFiles open;
    if (int status = open_disk_contents(given, arguments, open); status != 0) return status;
    TextReader& catalog = *open.files.catalog;
    const std::string& label = open.label;
    // Only that disk's lines of the names file, as of the checksum file.
    RealPaths paths;
    if (Status read = paths.read_label(open.files.names.get(), label); !read)
        return cannot_read_file(catalog_paths.names_path, read);
    unsigned long left_out = 0;
    if (open.has_list) {
        FileLine file;
        std::string_view line, digest;
        std::string path, shown;
        bool escaped = false;
        while (catalog.read_line(line)) {
            if (!split_file_line(line, file) || compare_upper(label, file.label) != 0) continue;
            if (!open.label_sums.find(line, file, digest) ||
                !manifest_path(std::string_view(paths.of(file)).substr(1), path, escaped)) {
                ++left_out;
                continue;
            }
            shown.clear();
            if (escaped) shown += '\\';
            shown.append(digest);
            shown += "  ";
            shown += path;
            shown += '\n';
            dos->write_console(shown);
        }
    }
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    if (left_out == 0) return 0;
    dos->write_error("quarv: " + std::to_string(left_out) + " files of " + given +
                     " left out (no checksum, or a name sha256sum cannot write)\n");
    return 1;
}
