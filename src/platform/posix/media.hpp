// Mounted filesystems: the mount table, their devices' labels and UUIDs
// (media.cpp).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace posix {

// One entry of the mount table.
struct MountEntry {
    std::string target;   // mount point, its escapes decoded
    std::string root;     // the folder of the filesystem mounted there; "/" = all of it
    std::string source;   // the device (or other source) named by the table
    dev_t device = 0;     // the number the table gives the mounted filesystem
    std::string type;     // the filesystem type
    std::string options;  // the filesystem's own options
};

// Reads a mount table written as /proc/self/mountinfo writes it; false
// when it cannot be read.
bool read_mount_table(const char* path, std::vector<MountEntry>& mounts);
// The mount seen at a mount point: the last one there, since a later mount
// covers the earlier ones. nullptr when nothing is mounted there.
const MountEntry* mount_at(const std::vector<MountEntry>& mounts, const std::string& point);
// The mount points directly inside folder (an absolute path, links
// resolved), each once, in byte order.
std::vector<std::string> mounts_in(const std::vector<MountEntry>& mounts, const std::string& folder);

// A name of /dev/disk/by-label or by-uuid with its \xNN escapes decoded.
std::string decode_device_name(std::string_view name);
// The decoded name of the entry of folder that is the block device
// `device` (or a link to it); false when there is none.
bool device_link_name(const std::string& folder, dev_t device, std::string& name);

// The filesystem mounted at a drive's root, when all of it is (a bind
// mount of one of its folders is not), with the device it lives on.
struct MountedFilesystem {
    bool whole = false;
    std::string device;  // "" when no block device holds it
    dev_t device_number = 0;
};
// root is an absolute path with its links resolved.
MountedFilesystem filesystem_at(const std::string& root);
// Its UUID and its own label, as the system names them in /dev/disk, else
// as read from the device itself.
bool filesystem_uuid(const MountedFilesystem& fs, std::string& uuid);
bool filesystem_own_label(const MountedFilesystem& fs, std::string& label);

}  // namespace posix
