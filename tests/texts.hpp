// Texts the program writes exactly, as the tests expect them: the empty
// catalogue and the fixed parts of the start screen.
#pragma once

#include <string>

namespace expected {

inline const std::string skeleton =
    "VolumeLabel      Space\r\n"
    "|- End disk listing -|\r\n"
    "\r\n"
    "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
    "|----------| |------| |------||------| |---------| |--------------->\r\n";

// Clear screen, banner and usage block.
inline const std::string banner =
    "\x1b[2J"
    "\nQUARV version 03, March 8, 1988\n"
    "\n  Usage: quarv [d:] [-d:path\\file] [fxu]\n"
    "\n  where:  d: is a valid drive, A through F (colon required)"
    "\n          -  indicates drive\\path\\filename for catalog file"
    "\n          f  force prompt for new label on all disks"
    "\n          x  force cross-reference list (after last disk)"
    "\n          u  force all upper case in catalog list\n\n";

inline const std::string key_help =
    "   F  to FORCE a new label.  Catalog entries for old label, if any, will\n"
    "      NOT be removed from catalog data file.\n\n"
    "   <Space> to perform a normal catalog operation, current label.\n\n"
    "   <Esc> to return to DOS.\n\n";

inline const std::string forced_key_help =
    "   All labels must be manually entered.  Old labels will be overwritten.\n"
    "   Catalog entries under old labels will NOT be deleted.\n\n"
    "   <Space> to perform catalog operation, prompting for a new label.\n\n"
    "   <Esc> to return to DOS.\n\n";

}  // namespace expected
