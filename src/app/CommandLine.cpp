/*
 * Answers --help, -h and --version before any window exists. The first of them on the command line
 * decides, giving either the usage text or the name and version, with exit code 0. With none of
 * them, nothing is returned and the program starts.
 */
#include "app/CommandLine.h"

#include "ProductInfo.h"

#include <cstring>

namespace {

std::string usage()
{
    // The product name is joined in between the usage line and the description that follows it.
    return std::string("Usage: quillora [--help | --version]\n"
                       "\n") +
           ProductInfo::Name +
           " keeps ten named groups of six lottery numbers, checks a draw\n"
           "against them and picks six random numbers. It is a desktop program: it\n"
           "opens a window, so it needs a graphical display.\n"
           "\n"
           "Options:\n"
           "  -h, --help   show this help and exit\n"
           "  --version    show the version and exit\n"
           "Other arguments are ignored, except Qt's own (such as -platform).\n"
           "\n"
           "Your numbers are kept in Numbers.txt in the folder the program is started\n"
           "from, read at start and written whenever the window closes. Started from\n"
           "the desktop menu, that folder is ~/.local/share/quillora.\n";
}

} // namespace

// The scan starts past the program name and passes over every other argument, so 'quillora
// -platform x --version --help' prints only the version.
std::optional<CommandLineAnswer> AnswerCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return CommandLineAnswer{usage(), 0};
        if (std::strcmp(argv[i], "--version") == 0)
            return CommandLineAnswer{std::string(ProductInfo::Name) + ' ' + ProductInfo::Version + '\n', 0};
    }
    return std::nullopt;
}
