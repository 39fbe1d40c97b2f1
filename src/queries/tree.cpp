// --tree LABEL: a disk's folders, each with the files and bytes in and
// below it, in tree order.
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

// ---- the folders ----

namespace {

// A folder's place in the list, as the table holds it: in the keys of the
// folders within it, and as the value of its own.
std::string_view place_text(const std::size_t& place) {
    return std::string_view(reinterpret_cast<const char*>(&place), sizeof place);
}
std::size_t place_of(std::string_view text) {
    std::size_t place;
    std::memcpy(&place, text.data(), sizeof place);
    return place;
}

}  // namespace

FolderTree::FolderTree() { folders_.push_back({"", "", 0, 0, 0}); }

// A folder is found by its parent's place and its own DOS name, so that
// what is kept grows with the names of the tree, not with the lengths of
// its paths.
bool FolderTree::child(std::size_t parent, std::string_view dos, bool make, std::size_t& at) {
    key_.assign(place_text(parent));
    const std::size_t from = key_.size();
    key_.append(dos);
    ascii_upper_case(key_.data() + from, key_.data() + key_.size());
    std::string_view found;
    if (index_.find(key_, found)) {
        at = place_of(found);
        return true;
    }
    if (!make) return false;
    at = folders_.size();
    std::string name;
    append_lower_component(name, dos);
    folders_.push_back({key_.substr(from), name.substr(1), parent, 0, 0});
    index_.add(key_, place_text(at));
    return true;
}

// The folder of a DOS path from the root ("\\DOCS\\1988", any case), with
// every folder above it; made where make is true, else false when it is
// not there.
bool FolderTree::folder(std::string_view directory, bool make, std::size_t& at) {
    if (!directory.empty() && directory[0] == '\\') directory.remove_prefix(1);
    // A short path is looked up whole, at once.
    const bool short_path = directory.size() <= short_path_length;
    std::string_view found;
    if (short_path) {
        whole_key_.assign(directory);
        upper_case(whole_key_);
        if (whole_.find(whole_key_, found)) {
            at = place_of(found);
            return true;
        }
    }
    at = 0;
    while (!directory.empty()) {
        const std::size_t end = std::min(directory.find('\\'), directory.size());
        if (!child(at, directory.substr(0, end), make, at)) return false;
        directory.remove_prefix(end == directory.size() ? end : end + 1);
    }
    if (short_path) whole_.add(whole_key_, place_text(at));
    return true;
}

void FolderTree::add_file(std::string_view directory, std::uint64_t bytes) {
    if (directory != last_directory_) {
        last_directory_.assign(directory);
        folder(directory, true, last_);
    }
    ++folders_[last_].files;
    folders_[last_].bytes += bytes;
}

void FolderTree::name(std::string_view directory, std::string_view host) {
    if (std::size_t at; folder(directory, false, at) && at != 0) folders_[at].name = host;
}

void FolderTree::show(const std::function<void(std::string_view)>& write) {
    // Each folder's own folders in byte order of their real names.
    std::vector<std::vector<std::size_t>> within(folders_.size());
    for (std::size_t i = 1; i < folders_.size(); ++i) within[folders_[i].parent].push_back(i);
    for (std::vector<std::size_t>& list : within)
        std::sort(list.begin(), list.end(), [this](std::size_t a, std::size_t b) {
            const Folder &x = folders_[a], &y = folders_[b];
            return x.name != y.name ? x.name < y.name : x.dos < y.dos;
        });
    // Tree order, a folder before those within it; no recursion, however
    // deep the disk.
    std::vector<std::size_t> order, depth(folders_.size(), 0);
    order.reserve(folders_.size());
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        order.push_back(at);
        for (auto child = within[at].rbegin(); child != within[at].rend(); ++child) {
            depth[*child] = depth[at] + 1;
            stack.push_back(*child);
        }
    }
    // What is below a folder counts in it: the folders within one come
    // after it.
    std::vector<std::uint64_t> files(folders_.size()), bytes(folders_.size());
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        files[i] = folders_[i].files;
        bytes[i] = folders_[i].bytes;
    }
    for (auto at = order.rbegin(); at != order.rend(); ++at)
        if (*at != 0) {
            files[folders_[*at].parent] += files[*at];
            bytes[folders_[*at].parent] += bytes[*at];
        }
    std::string path, shown;
    std::vector<std::size_t> ends;  // where the path of each depth ends
    for (const std::size_t at : order) {
        const std::size_t d = depth[at];
        ends.resize(d + 1);
        path.resize(d == 0 ? 0 : ends[d - 1]);
        if (d > 0) append_escaped(path, folders_[at].name);
        path += '/';
        ends[d] = path.size();
        shown.assign(path);
        shown += "  " + std::to_string(files[at]) + " files  " + std::to_string(bytes[at]) + " bytes\n";
        write(shown);
    }
}

// ---- the run ----

int run_tree(const std::string& given, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    DiskNaming naming(given);
    const bool listed = skip_to_file_list(*files.catalog, [&naming](std::string_view line) { naming.disk_line(line); });
    if (files.catalog->failed()) return cannot_read_file(catalog_paths.catalog_path, files.catalog->read_error());
    if (naming.outcome() != DiskNaming::one) {
        dos->write_error(naming.refusal());
        return 1;
    }
    const std::string key = naming.key();
    FolderTree tree;
    if (listed) {
        std::string_view line;
        while (files.catalog->read_line(line)) {
            if (line.size() <= directory_column || compare_upper(key, line.substr(label_column, label_width)) != 0)
                continue;
            tree.add_file(line.substr(directory_column), number_value(line.substr(size_column, size_width)));
        }
        if (files.catalog->failed()) return cannot_read_file(catalog_paths.catalog_path, files.catalog->read_error());
    }
    if (files.names) {
        std::string_view line;
        while (files.names->read_line(line)) {
            NamesLine parts;
            if (!split_names_line(line, parts) || is_identity_line(parts) || compare_upper(key, parts.label) != 0)
                continue;
            tree.name(parts.path, unescaped(parts.host));
        }
        if (files.names->failed()) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
    }
    tree.show([](std::string_view text) { dos->write_console(text); });
    return 0;
}
