// Signal handling: the ending signals' handlers, the stop and continue
// handlers of a terminal in raw mode, and the holds of the ending signals.
#include "platform/posix/signals.hpp"

#include <signal.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/files.hpp"

namespace posix {

namespace {

// Signals that end the program: the terminal is restored and the guarded
// files removed first. Signals that would end it where a write fails (a
// closed output, a file-size limit) are ignored: the write reports the
// failure. Only those left at their default action are taken over.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
const int ignored_signals[] = {SIGPIPE, SIGXFSZ};
struct Handler {
    int signal;
    struct sigaction previous;
    bool installed;
};
Handler
    handlers[sizeof ending_signals / sizeof ending_signals[0] + sizeof ignored_signals / sizeof ignored_signals[0] + 2];
std::size_t handler_count = 0;
sigset_t mask_before_hold;
int hold_depth = 0;  // holds not yet released

void on_ending_signal(int sig) {
    remove_guarded_files();
    restore_terminal_modes();
    signal(sig, SIG_DFL);
    raise(sig);  // taken with its usual effect as soon as this returns
}

void install(int sig, void (*function)(int));

void on_stop_signal(int) {
    int saved_errno = errno;
    restore_terminal_modes();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop_only, previous;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_only, &previous);
    raise(SIGTSTP);  // stopped here until continued
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    apply_raw_terminal_modes();
    errno = saved_errno;
}

void on_continue_signal(int) {
    int saved_errno = errno;
    apply_raw_terminal_modes();
    errno = saved_errno;
}

void install(int sig, void (*function)(int)) {
    Handler& handler = handlers[handler_count];
    handler.signal = sig;
    handler.installed = false;
    if (sigaction(sig, nullptr, &handler.previous) != 0) return;
    bool is_default = !(handler.previous.sa_flags & SA_SIGINFO) && handler.previous.sa_handler == SIG_DFL;
    if (!is_default) return;  // ignored, or someone else's: left alone
    struct sigaction action {};
    action.sa_handler = function;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(sig, &action, nullptr) == 0) {
        handler.installed = true;
        ++handler_count;
    }
}

void uninstall_all() {
    for (std::size_t i = handler_count; i-- > 0;) {
        if (handlers[i].installed) sigaction(handlers[i].signal, &handlers[i].previous, nullptr);
    }
    handler_count = 0;
}

}  // namespace

void install_ending_handlers() {
    for (int sig : ending_signals) install(sig, on_ending_signal);
    for (int sig : ignored_signals) install(sig, SIG_IGN);
}

void install_stop_handlers() {
    install(SIGTSTP, on_stop_signal);
    install(SIGCONT, on_continue_signal);
}

void uninstall_signal_handlers() { uninstall_all(); }

void hold_ending_signals() {
    if (hold_depth++ > 0) return;
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : ending_signals) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &mask_before_hold);
}

void release_ending_signals() {
    if (hold_depth == 0 || --hold_depth > 0) return;
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

}  // namespace posix
