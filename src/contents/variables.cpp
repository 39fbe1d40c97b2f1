// The run-long state of the reading of contents.
#include "contents/contents.hpp"

ContentsMode contents_mode = ContentsMode::none;
WalkFiles walk_files;
DiskSums disk_sums;
bool contents_faults_found = false;

void clear_disk_sums() { disk_sums = DiskSums{}; }
