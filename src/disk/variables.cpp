// The disk's results, rewritten for every disk (declared in the shared
// block of catalogue.hpp).
#include "disk/disk.hpp"

char volume_label[label_width + 1];
std::uint64_t free_bytes = 0;
FileRecord** record_table = nullptr;
std::uint16_t file_count = 0;
std::uint16_t max_files = 0;
std::vector<std::string> unread_directories;
