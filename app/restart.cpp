#include "app/restart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Restart {

namespace {
bool g_requested = false;
} // namespace

void request() {
    g_requested = true;
}

bool requested() {
    return g_requested;
}

void execute(char** argv) {
    std::fflush(stdout);
    std::fflush(stderr);
    // The running binary itself, whatever name or path started it.
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "korbelin: cannot start again: %s\n", std::strerror(errno));
}

} // namespace Restart
