/*
 * Decides whether the command line asks for help and prints the fixed usage text; the scan skips
 * the value that follows each option that takes one.
 */
#include "usage.h"

#include <cstring>

namespace {

constexpr const char* kHelpArguments[] = {"-h", "-help", "--help", "-?"};
constexpr const char* kValueOptions[] = {"-port", "-log", "-config", "-www"};

constexpr const char kUsage[] =
    "usage: hxraidsvc [-debug] [-port N] [-log PATH] [-config DIR] [-www DIR]\n"
    "\n"
    "Starts the RAID management service: it detaches and leaves a watchdog that restarts it,\n"
    "or, with -debug (or /debug, any case) as the first argument, runs in the console.\n"
    "\n"
    "  -debug        log at debug level (default: information level)\n"
    "  -port N       HTTP port (default: \"ServerPort\" of the configuration's \"settings\",\n"
    "                else 60000)\n"
    "  -log PATH     log file, \"-\" for standard output (default: /var/log/brsraidsvc.log)\n"
    "  -config DIR   configuration folder with config.json and eventlog.db\n"
    "                (default: /etc/brsraidsvc)\n"
    "  -www DIR      serve the console's files from this folder (default: the plug-in\n"
    "                libarkgui.so when it loads, else the files built into the service)\n"
    "  -h, -help, --help, -?\n"
    "                print this help and exit\n"
    "\n"
    "The service listens on every address, or on 127.0.0.1 only when \"RestrictLocal\" is set\n"
    "in the configuration's \"settings\". Other arguments are ignored (and logged).\n";

}  // namespace

// Exact, case-sensitive match against the four value options: "-port" is true, "-Port" false.
bool takesValue(const char* option) {
    for (const char* o : kValueOptions) {
        if (std::strcmp(option, o) == 0) return true;
    }
    return false;
}

bool helpRequested(int argc, char** argv) {
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        // The argument after a value option is its value, never a help request: in "-log -h" the
        // -h is a log path. A value option in last place just ends the loop.
        if (takesValue(argv[i])) {
            ++i;
            continue;
        }
        for (const char* h : kHelpArguments) {
            if (std::strcmp(argv[i], h) == 0) return true;
        }
    }
    return false;
}

void printUsage(std::FILE* out) {
    // No newline is added; the text ends with its own.
    std::fputs(kUsage, out);
}
