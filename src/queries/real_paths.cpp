// Real paths: the components a path is made of, and the real paths of
// directories, made from a tree of the directories met.
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "queries/queries.hpp"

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

namespace {

// The key of a directory in the tree: its parent's place and its DOS
// name; a disk's root by its label.
void child_key(std::string& key, std::size_t parent, std::string_view name) {
    const std::uint64_t place = parent;
    key.assign(1, 'C');
    key.append(reinterpret_cast<const char*>(&place), sizeof place);
    key.append(name);
}

// A directory whose DOS path is shorter has its real path kept whole, as
// do those above it; a longer one is a node of the tree, so that a deep
// tree's memory grows with its names, not with its paths.
constexpr std::size_t found_whole = 1024;

}  // namespace

namespace {

// The real path of a directory whose path is short: from the nearest
// directory above it whose real path is kept, each one below it made and
// kept in turn (unless keep is false: each made anew every time).
const std::string& short_directory(RealDirectories& dirs, std::string_view label, std::string_view directory,
                                   const HostOf& host_of, bool keep) {
    // The ends of the directories not kept, from the directory up.
    dirs.chain.clear();
    std::string_view known;
    std::size_t end = directory.size();
    dirs.found.clear();
    for (;;) {
        if (end == 0) break;  // the root
        dirs.whole.assign(label);
        dirs.whole += '\t';
        dirs.whole.append(directory.substr(0, end));
        if (dirs.made.find(dirs.whole, known)) {
            dirs.found.assign(known);
            break;
        }
        dirs.chain.push_back(end);
        const std::size_t cut = directory.rfind('\\', end - 1);
        end = cut == std::string_view::npos ? 0 : cut;
    }
    for (auto at = dirs.chain.rbegin(); at != dirs.chain.rend(); ++at) {
        const std::size_t stop = *at;
        const std::size_t cut = directory.rfind('\\', stop - 1);
        const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
        dirs.key = names_entry_key(label, directory.substr(0, stop));
        if (host_of(dirs.key, directory.substr(0, stop), dirs.host)) {
            append_host_component(dirs.found, dirs.host);
        } else {
            append_lower_component(dirs.found, directory.substr(start, stop - start));
        }
        dirs.key.pop_back();
        if (keep) dirs.made.add(dirs.key, dirs.found);
    }
    dirs.last_label.assign(label);
    dirs.last_directory.assign(directory);
    dirs.last = &dirs.found;
    return dirs.found;
}

}  // namespace

void RealDirectories::clear() {
    made.clear();
    tree.clear();
    levels.clear();
    deep_label.clear();
    deep_directory.clear();
    last = nullptr;
}

const std::string& real_directory(RealDirectories& dirs, std::string_view label, std::string_view directory) {
    return real_directory(
        dirs, label, directory,
        [&dirs](std::string_view key, std::string_view, std::string& host) {
            return dirs.names != nullptr && (!dirs.filtered || dirs.named.may_hold(key.substr(0, key.size() - 1))) &&
                   look_up_names(*dirs.names, key, host);
        },
        true);
}

const std::string& real_directory(RealDirectories& dirs, std::string_view label, std::string_view directory,
                                  const HostOf& host_of, bool keep) {
    static const std::string root;
    if (directory.find_first_not_of('\\') == std::string_view::npos) return root;
    // Lines of one directory often come one after another.
    if (dirs.last != nullptr && directory == dirs.last_directory && label == dirs.last_label) return *dirs.last;
    if (directory.size() < found_whole) return short_directory(dirs, label, directory, host_of, keep);
    // From the disk's root down, one DOS name at a time: each directory a
    // node of the tree, its real name looked up once, when it is new. The
    // directory before is mostly this one's parent or child, or shares
    // most of its path: the walk takes up again where the two part.
    auto& levels = dirs.levels;
    if (label != dirs.deep_label) {
        levels.clear();
        dirs.deep_label.assign(label);
        dirs.deep_directory.clear();
    }
    keep_shared_levels(levels, dirs.deep_directory, directory);
    std::size_t place, from;
    if (levels.empty()) {
        dirs.probe.assign(1, 'R');
        dirs.probe.append(label);
        place = dirs.tree.place_of_added(dirs.probe);
        from = 0;
        dirs.deep.clear();
    } else {
        place = levels.back().place;
        from = levels.back().end + 1;
        dirs.deep.resize(levels.back().length);
    }
    // "LABEL\tPATH\t", the path so far.
    dirs.key.assign(label);
    dirs.key += '\t';
    dirs.key.append(directory.substr(0, std::min(from, directory.size())));
    std::size_t in_key = std::min(from, directory.size());  // of directory
    while (from < directory.size()) {
        std::size_t end = directory.find('\\', from);
        if (end == std::string_view::npos) end = directory.size();
        const std::string_view name = directory.substr(from, end - from);
        from = end + 1;
        if (name.empty()) continue;
        child_key(dirs.probe, place, name);
        if (!dirs.tree.find_place(dirs.probe, place)) {
            dirs.key.append(directory.substr(in_key, end - in_key));
            in_key = end;
            dirs.key += '\t';
            dirs.component.clear();
            if (host_of(dirs.key, directory.substr(0, end), dirs.host)) {
                append_host_component(dirs.component, dirs.host);
            } else {
                append_lower_component(dirs.component, name);
            }
            dirs.key.pop_back();
            place = dirs.tree.place_of_added(dirs.probe, std::string_view(dirs.component).substr(1));
        }
        dirs.deep += '/';
        dirs.deep.append(dirs.tree.value_at(place));
        levels.push_back({end, place, dirs.deep.size()});
    }
    dirs.deep_directory.assign(directory);
    dirs.last_label.assign(label);
    dirs.last_directory.assign(directory);
    dirs.last = &dirs.deep;
    return dirs.deep;
}
