// Signal handling (signals.cpp): the signals that end the program, those
// that stop and continue it on a terminal, and holding them back.
#pragma once

namespace posix {

// The signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT): their
// handler puts the terminal back and removes the guarded files before the
// signal takes effect. SIGPIPE and SIGXFSZ are ignored, so that a closed
// output or a file-size limit is an error of a write, never the end. Only
// those left at their default action are taken over.
void install_ending_handlers();
// SIGTSTP and SIGCONT, for a terminal in raw mode: the terminal is put back
// while the program is stopped, and raw again once it continues.
void install_stop_handlers();
// Every signal taken over gets its previous action back.
void uninstall_signal_handlers();

// Holding them back makes a step and the bookkeeping of the guards one;
// holds nest, and a signal that came meanwhile takes effect as the
// outermost is released.
void hold_ending_signals();
void release_ending_signals();

// What the console gives the handlers (console.cpp; async-signal-safe):
// the terminal's modes as found, when raw mode is in use, and raw mode
// again when the program is in the foreground.
void restore_terminal_modes();
void apply_raw_terminal_modes();

}  // namespace posix
