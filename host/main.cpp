// Program entry: the command line decides between the desktop and the headless front end.
#include <cstdio>
#include <cstring>

namespace {
const char* const usage_text =
    "Usage: prismora [OPTION]... [FILE]\n"
    "Emulator of the DAZU EG2000 Colour Genie.\n"
    "\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n";
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("prismora %s\n", PRISMORA_VERSION);
            return 0;
        }
        std::fprintf(stderr, "prismora: unknown option '%s'\n%s", argv[i], usage_text);
        return 2;
    }
    std::fputs("prismora: the desktop front end is not built yet; see --help\n", stderr);
    return 0;
}
