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

// Drops the scratch and temporary files of a failed replacement and says
// which file could not be written.
void abandon_update(const std::string& unwritten) {
    report_catalog_unwritten(unwritten);
    dos->delete_file(catalog_paths.scratch_path);
    dos->delete_file(temporary_path());
}

// Makes the written scratch file the catalogue and the catalogue the
// backup, so that at every moment each name holds a complete file.
void replace_catalog() {
    const CatalogPaths& p = catalog_paths;
    const std::string temporary = temporary_path();
    // A catalogue whose reading broke off would lose every line after the
    // break: the update is dropped.
    bool read_failed = catalog_in->failed();
    catalog_in.reset();
    if (read_failed) {
        catalog_out->close();
        catalog_out.reset();
        print("\nCannot read %s, catalog left as it was\n", p.catalog_path.c_str());
        dos->delete_file(p.scratch_path);
        return;
    }
    if (!catalog_out->close()) {
        catalog_out.reset();
        abandon_update(p.scratch_path);
        return;
    }
    catalog_out.reset();
    dos->delete_file(temporary);
    if (!dos->link_or_copy(p.catalog_path, temporary)) {
        abandon_update(temporary);
        return;
    }
    if (!dos->rename_file(temporary, p.backup_path)) {
        abandon_update(p.backup_path);
        return;
    }
    if (!dos->rename_file(p.scratch_path, p.catalog_path)) {
        // The backup is already the catalogue; the new one stays under the
        // scratch name, as a complete file, until the next update.
        report_catalog_unwritten(p.catalog_path);
        return;
    }
    dos->sync_directory_of(p.catalog_path);
    print("\nDone with %s\n", volume_label);
}

// Measures and walks the disk in the current drive; false when the disk
// was not read (its records are then dropped: nothing of it is merged).
bool read_disk() {
    print("Calculating space...");
    free_bytes = disk_free_bytes();
    print("done\n");

    print("Scanning files...");
    file_count = 0;
    switch (walk_directory(0)) {
        case WalkResult::read:
            return true;
        case WalkResult::not_read:
            drop_records();
            report_drive_not_ready(options.drive_letter);
            // TODO(h9): note_disk_not_merged() once the run's exit status is in.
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
    if (dos->open_read(p.catalog_path, catalog_in) != OpenResult::ok) {
        print("\n\nVery strange, cannot open %s for reading...\n\n", p.catalog_path.c_str());
        end_program();
    }
    dos->delete_file(p.scratch_path);
    catalog_out = dos->open_write(p.scratch_path);
    if (!catalog_out) {
        catalog_in.reset();
        print("\n\nCannot open %s for writing...\n", p.scratch_path.c_str());
        end_program();
    }
    update_disk_list();
    update_file_list();
    replace_catalog();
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
    read_volume_label(key);
    print("done\n");

    // An empty label: the user aborted, the disk is skipped.
    if (volume_label[0] != '\0' && read_disk()) update_catalog(start_drive, start_directory);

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
