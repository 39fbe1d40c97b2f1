// The volume label dialogue and the free-space figure of the disk in the
// current drive.
#include <cstring>
#include <functional>

#include "disk/disk.hpp"

namespace {

constexpr int key_enter = 13;

// Offsets in the extended FCB and in the transfer area.
constexpr std::size_t fcb_name = 8;
constexpr std::size_t fcb_new_name = 24;

// What ended one label entry: a label entered, Enter alone (the label
// shown kept), or Esc.
enum class EntryEnd { done, kept, aborted };

// Esc in the dialogue: the disk is skipped, nothing is written.
EntryEnd abort_dialogue(char& label_mode, std::uint8_t& result) {
    label_mode = ' ';
    result = dos_ok;
    volume_label[0] = '\0';
    print("\x1b[2J");
    print("Aborted that operation, no changes\n\n");
    return EntryEnd::aborted;
}

// Lets the user edit volume_label in place, one key at a time, from
// position 0 until the label is full or Esc. `remembered` is the label
// shown at the prompt, put back by Enter on an untouched entry.
EntryEnd enter_label(const char* remembered, char& label_mode, std::uint8_t& result) {
    std::size_t position = 0;
    while (position < label_width) {
        int code = dos->read_key();
        if (code == key_esc) return abort_dialogue(label_mode, result);
        if (code == key_enter) {
            EntryEnd end = EntryEnd::done;
            if (position == 0) {
                std::strcpy(volume_label, remembered);
                position = std::strlen(volume_label);
                end = EntryEnd::kept;
            }
            // The blanks that fill the label are not echoed.
            while (position < label_width) volume_label[position++] = ' ';
            return end;
        }
        if (code < 32 || code >= 128) {
            // Control codes, extended keys and codes from 128 up all erase.
            if (code == 0) (void)dos->read_key();  // the extended key's own code
            if (position > 0) {
                --position;
                print("\b \b");
            }
            continue;
        }
        volume_label[position++] = static_cast<char>(code);
        print("%c", code);
    }
    return EntryEnd::done;
}

// The label blocks: the search pattern (and, for a new label, the entry
// to create), an extended block for a volume label on the current drive,
// any name; and the transfer area that receives the found entry.
struct LabelBlocks {
    std::uint8_t search_block[44] = {};
    std::uint8_t transfer_area[64] = {};
    LabelBlocks() {
        search_block[0] = 0xFF;
        search_block[6] = attr_volume;
        search_block[7] = 0;
        std::memset(search_block + fcb_name, '?', dos_label_length);
        set_transfer_area(transfer_area);
    }
};

// Enter alone on a label that another disk holds would delete that disk's
// files: the user is asked first. Y goes on, Esc aborts, any other key
// (an extended key with both its codes) asks for the label again.
EntryEnd confirm_same_disk(const std::function<unsigned long()>& files_of_label, char& label_mode,
                           std::uint8_t& result) {
    print("\nThe catalog's %lu files of %s will be deleted. Same disk, formatted again? (Y/N) ", files_of_label(),
          volume_label);
    int code = dos->read_key();
    if (code == 'Y' || code == 'y') return EntryEnd::kept;
    if (code == key_esc) return abort_dialogue(label_mode, result);
    if (code == 0) (void)dos->read_key();
    return EntryEnd::done;
}

// The dialogue on volume_label while label_mode is 'F' or the last result
// a failure, then the label upper-cased. True when its last entry was
// Enter alone. With files_of_label, Enter alone is confirmed first.
bool label_dialogue(LabelBlocks& blocks, char label_mode, std::uint8_t result,
                    const std::function<unsigned long()>* files_of_label = nullptr) {
    bool kept = false;
    while (label_mode == 'F' || result == dos_failed) {
        if (result == dos_failed)
            print("\n\nNo current label on disk");
        else
            print("\n\nCurrent label name is %s", volume_label);
        print("\n\nEnter label, <Esc> to abort, or <cr> for no change - > ");

        char remembered[sizeof volume_label];
        std::memcpy(remembered, volume_label, sizeof remembered);
        EntryEnd end = enter_label(remembered, label_mode, result);
        volume_label[label_width] = '\0';
        if (end == EntryEnd::kept && files_of_label != nullptr) {
            end = confirm_same_disk(*files_of_label, label_mode, result);
            if (end == EntryEnd::done) continue;  // the label asked for again
        }
        kept = end == EntryEnd::kept;
        if (end == EntryEnd::aborted) continue;

        if (result == dos_ok) {
            // A label was found: give the found entry its new name.
            std::memcpy(blocks.transfer_area + fcb_new_name, volume_label, label_width);
            result = fcb_rename(blocks.transfer_area);
        } else {
            // No label, or a refused write: make a new label entry.
            std::memcpy(blocks.search_block + fcb_name, volume_label, label_width);
            result = fcb_create(blocks.search_block);
        }
        if (result == dos_ok) label_mode = ' ';
    }

    // The disk has the label as typed; the catalogue works in upper case.
    ascii_upper_case(volume_label, volume_label + std::strlen(volume_label));
    return kept;
}

}  // namespace

void read_volume_label(char label_mode) {
    LabelBlocks blocks;
    std::uint8_t result = fcb_find_first(blocks.search_block);
    std::memcpy(volume_label, blocks.transfer_area + fcb_name, label_width);
    volume_label[label_width] = '\0';
    // The disk is told apart from others of the same label by this.
    if (!dos->disk_uuid(volume_identity)) volume_identity.clear();

    label_dialogue(blocks, label_mode, result);
}

bool relabel_volume(const std::function<unsigned long()>& files_of_label) {
    // The settled label stands as the found entry, as after F: Enter alone
    // renames it to the same name.
    LabelBlocks blocks;
    blocks.transfer_area[0] = 0xFF;
    blocks.transfer_area[6] = attr_volume;
    std::memcpy(blocks.transfer_area + fcb_name, volume_label, label_width);
    return label_dialogue(blocks, 'F', dos_ok, &files_of_label);
}

std::uint64_t disk_free_bytes() {
    DiskSpace space = dos->free_space(0);
    // Saturate rather than wrap, should a host ever report such a figure.
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(space.available_clusters, space.bytes_per_sector, &product) ||
        __builtin_mul_overflow(product, space.sectors_per_cluster, &product))
        return UINT64_MAX;
    return product;
}
