// Removable media as the host mounts them: the mount table (libmount),
// the names udev gives filesystems in /dev/disk, and the labels and UUIDs
// that libblkid reads from the devices themselves.
#include <blkid.h>
#include <dirent.h>
#include <libmount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/posix/media.hpp"

namespace posix {

namespace {

// The block device a path names, after links; 0 when it is none.
dev_t block_device_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
    return st.st_rdev;
}

// Reads LABEL or UUID from the device's own superblock: never from a
// cache, so a loop device given another image answers for the new one.
bool probe_value(const std::string& device, const char* name, std::string& value) {
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (probe == nullptr) return false;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    bool found = false;
    if (blkid_do_safeprobe(probe) == 0) {
        const char* data = nullptr;
        size_t length = 0;
        if (blkid_probe_lookup_value(probe, name, &data, &length) == 0 && data != nullptr) {
            value.assign(data, std::strlen(data));
            found = !value.empty();
        }
    }
    blkid_free_probe(probe);
    return found;
}

}  // namespace

bool read_mount_table(const char* path, std::vector<MountEntry>& mounts) {
    mounts.clear();
    struct libmnt_table* table = mnt_new_table();
    if (table == nullptr) return false;
    bool ok = mnt_table_parse_file(table, path) == 0;
    struct libmnt_iter* iter = ok ? mnt_new_iter(MNT_ITER_FORWARD) : nullptr;
    struct libmnt_fs* fs = nullptr;
    while (iter != nullptr && mnt_table_next_fs(table, iter, &fs) == 0) {
        MountEntry entry;
        const char* target = mnt_fs_get_target(fs);
        const char* root = mnt_fs_get_root(fs);
        const char* source = mnt_fs_get_srcpath(fs);
        if (source == nullptr) source = mnt_fs_get_source(fs);
        if (target == nullptr) continue;
        entry.target = target;
        entry.root = root != nullptr ? root : "";
        entry.source = source != nullptr ? source : "";
        entry.device = mnt_fs_get_devno(fs);
        const char* type = mnt_fs_get_fstype(fs);
        const char* options = mnt_fs_get_fs_options(fs);
        entry.type = type != nullptr ? type : "";
        entry.options = options != nullptr ? options : "";
        mounts.push_back(std::move(entry));
    }
    if (iter != nullptr) mnt_free_iter(iter);
    mnt_unref_table(table);
    return ok;
}

const MountEntry* mount_at(const std::vector<MountEntry>& mounts, const std::string& point) {
    // A later mount on the same point covers the earlier ones.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->target == point) return &*it;
    return nullptr;
}

std::vector<std::string> mounts_in(const std::vector<MountEntry>& mounts, const std::string& folder) {
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::vector<std::string> points;
    for (const MountEntry& m : mounts) {
        if (m.target.size() <= prefix.size() || m.target.compare(0, prefix.size(), prefix) != 0) continue;
        if (m.target.find('/', prefix.size()) != std::string::npos) continue;
        points.push_back(m.target);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// udev writes every byte it escapes, a backslash among them, as \xNN: the
// names file's own unescaping reads them.
std::string decode_device_name(std::string_view name) { return unescaped(name); }

bool device_link_name(const std::string& folder, dev_t device, std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (struct dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device) continue;
        name = decode_device_name(d->d_name);
        found = true;
        break;
    }
    ::closedir(dir);
    return found;
}

MountedFilesystem filesystem_at(const std::string& root) {
    MountedFilesystem fs;
    std::vector<MountEntry> mounts;
    if (!read_mount_table("/proc/self/mountinfo", mounts)) return fs;
    const MountEntry* entry = mount_at(mounts, root);
    // A bind mount of a folder is no filesystem of its own.
    if (entry == nullptr || entry->root != "/") return fs;
    fs.whole = true;
    // The table's source names the device; where it names none (a source
    // whose node is not in this /dev), the mount's device number is looked
    // up. (btrfs and the like give their mounts numbers of no device, but
    // name the device as the source.)
    dev_t device = block_device_of(entry->source);
    std::string node = entry->source;
    if (device == 0 && major(entry->device) != 0) {
        char* name = blkid_devno_to_devname(entry->device);
        if (name != nullptr) {
            node = name;
            std::free(name);
            device = block_device_of(node);
        }
    }
    if (device == 0) return fs;
    fs.device = node;
    fs.device_number = device;
    return fs;
}

bool filesystem_uuid(const MountedFilesystem& fs, std::string& uuid) {
    if (fs.device.empty()) return false;
    return device_link_name("/dev/disk/by-uuid", fs.device_number, uuid) || probe_value(fs.device, "UUID", uuid);
}

bool filesystem_own_label(const MountedFilesystem& fs, std::string& label) {
    if (fs.device.empty()) return false;
    return device_link_name("/dev/disk/by-label", fs.device_number, label) || probe_value(fs.device, "LABEL", label);
}

}  // namespace posix
