// The disk loop: one disk after another until Esc, each read whole before
// the catalogue is rewritten through the scratch file.
#include "catalogue/catalogue.hpp"
#include "control/control.hpp"
#include "disk/disk.hpp"
#include "platform/platform.hpp"

namespace {

char upper_key(int key) {
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    return static_cast<char>(key);
}

// The second name the backup is made under before it replaces the old one.
std::string temporary_path() { return options.catalog_base + ".$$$"; }

// Drops the scratch and temporary files of an update that is not made.
void drop_update() {
    dos->delete_file(catalog_paths.scratch_path);
    dos->delete_file(catalog_paths.names_scratch_path);
    dos->delete_file(temporary_path());
}

// Drops the update and says which file could not be written.
void abandon_update(const std::string& unwritten) {
    report_catalog_unwritten(unwritten);
    drop_update();
}

// Opens the catalogue for the merge, locked against every other run until
// catalog_in is closed; false when it cannot be opened.
bool open_catalog() {
    const std::string& path = catalog_paths.catalog_path;
    OpenResult opened = dos->open_locked(path, catalog_in, false);
    if (opened == OpenResult::busy) {
        print("Waiting for %s...", path.c_str());
        opened = dos->open_locked(path, catalog_in, true);
        if (opened == OpenResult::ok) print("done\n");
    }
    return opened == OpenResult::ok;
}

// A fresh scratch file, with the rights of the catalogue it will replace;
// what stood at its name (a stale scratch file, a link) goes first.
bool open_scratch() {
    const std::string& path = catalog_paths.scratch_path;
    dos->delete_file(path);
    dos->guard_file(path);
    catalog_out = dos->create_file(path, catalog_in.get());
    return catalog_out != nullptr;
}

// Step 1: the merged catalogue written whole to the scratch file.
bool finish_scratch() {
    // A catalogue whose reading broke off would lose every line after the
    // break: the update is dropped.
    bool read_failed = catalog_in->failed();
    bool written = catalog_out->close();
    catalog_out.reset();
    if (read_failed) {
        report_catalog_unread(catalog_paths.catalog_path);
        drop_update();
        return false;
    }
    if (!written) abandon_update(catalog_paths.scratch_path);
    return written;
}

// Step 2: the catalogue becomes the backup as well, through a second name
// renamed over the old backup, so that the backup's name always holds a
// complete catalogue.
bool make_backup() {
    const std::string temporary = temporary_path();
    dos->delete_file(temporary);
    dos->guard_file(temporary);
    if (!dos->link_or_copy(catalog_paths.catalog_path, temporary)) {
        abandon_update(temporary);
        return false;
    }
    if (!dos->rename_file(temporary, catalog_paths.backup_path)) {
        abandon_update(catalog_paths.backup_path);
        return false;
    }
    return true;
}

// Step 1 for the names file: its new text beside the scratch file.
bool finish_names_scratch() {
    if (write_names_scratch()) return true;
    drop_update();
    return false;
}

// Step 3, first: the names file's new text in place, right before the
// catalogue's.
bool install_names() {
    if (install_names_file()) return true;
    drop_update();
    return false;
}

// Step 3: the scratch file becomes the catalogue.
bool install_scratch() {
    const CatalogPaths& p = catalog_paths;
    if (!dos->rename_file(p.scratch_path, p.catalog_path)) {
        // The catalogue is as it was, and the backup a copy of it.
        abandon_update(p.catalog_path);
        return false;
    }
    dos->sync_directory_of(p.catalog_path);
    return true;
}

// Replaces the catalogue by the merged scratch file, keeping the old one as
// the backup; at every moment each name holds a complete catalogue. The
// lock taken when the catalogue was opened is held throughout.
void replace_catalog() {
    if (finish_scratch() && finish_names_scratch() && make_backup() && install_names() && install_scratch())
        print("\nDone with %s\n", volume_label);
}

// Measures and walks the disk in the current drive; false when the disk
// was not read (its records are then dropped: nothing of it is merged).
// Its entries are named as at its last update (names_path).
bool read_disk(int drive, const std::string& names_path) {
    use_recorded_aliases(drive, names_path);
    print("Calculating space...");
    free_bytes = disk_free_bytes();
    print("done\n");

    print("Scanning files...");
    file_count = 0;
    WalkResult walked = walk_directory(0);
    forget_recorded_aliases(drive);
    switch (walked) {
    case WalkResult::read: return true;
    case WalkResult::not_read:
        drop_records();
        report_drive_not_ready(options.drive_letter);
        return false;
    }
    return false;
}

// With the disk read, goes back where the program started (so a relative
// catalogue base is found again) and merges the disk into the catalogue.
void update_catalog(int start_drive, const std::string& start_directory) {
    print("\n\n\aDone!  Remove this floppy and insert next while I work\n\n");

    print("Reset drive and sub-directory...");
    dos->select_drive(start_drive);
    dos->change_directory(start_directory);

    print("done\nSorting...");
    sort_records();
    print("done\n");

    const CatalogPaths& p = catalog_paths;
    if (!open_catalog()) {
        print("\n\nVery strange, cannot open %s for reading...\n\n", p.catalog_path.c_str());
        abort_program();
    }
    if (!open_scratch()) {
        catalog_in.reset();
        print("\n\nCannot open %s for writing...\n", p.scratch_path.c_str());
        abort_program();
    }
    update_disk_list();
    update_file_list();
    replace_catalog();
    catalog_in.reset();  // and with it the lock
    walk_names.clear();  // used, or not to be used: the update is over
}

}  // namespace

void catalog_disk(char key) {
    print("\x1b[2J");
    print("Logging in drive %c, ", options.drive_letter);
    const int drive = options.drive_letter - 'A';
    // An absent drive would make the walk read whatever directory is
    // current, and a matching label would then wipe a real disk's entries.
    if (!dos->drive_ready(drive)) {
        std::vector<std::string> disks = dos->several_disks(drive);
        if (disks.empty()) {
            report_drive_not_ready(options.drive_letter);
        } else {
            // Which disk is meant is not for the program to guess.
            print("\nDrive %c: holds more than one disk, disk skipped\n", options.drive_letter);
            for (const std::string& disk : disks) print("  %s\n", disk.c_str());
            note_disk_not_merged();
        }
        return;
    }
    const int start_drive = dos->current_drive();
    const std::string start_directory = dos->current_directory();

    dos->select_drive(drive);
    print("and root directory...");
    print(" %lu ", static_cast<unsigned long>(memory_figure()));
    dos->change_directory("\\");

    print("done\nReading Volume Label...");
    const std::string names_path = path_from_start(catalog_paths.names_path, start_drive, start_directory);
    read_volume_label(key);
    if (volume_label[0] != '\0') keep_label_to_its_disk(names_path);
    print("done\n");

    // An empty label: the user aborted, the disk is skipped.
    if (volume_label[0] != '\0' && read_disk(drive, names_path)) update_catalog(start_drive, start_directory);

    dos->select_drive(start_drive);
    dos->change_directory(start_directory);
}

void disk_loop() {
    for (;;) {
        // Between disks nothing of any drive is held open: the next disk
        // is looked up afresh, and a stick can be unmounted meanwhile.
        dos->release_directories();
        print("\nInsert disk, then (F)orce, <Space>, or <Esc> ->");
        char key = upper_key(dos->read_key());
        if (key == key_esc) {
            print("\n\nDone\n\n");
            if (options.cross_reference) print("Cross reference function disabled in this version.\n\n");
            end_program();
        }
        if (options.force_new_label) key = 'F';
        catalog_disk(key);
    }
}
