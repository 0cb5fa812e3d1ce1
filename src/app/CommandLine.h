#pragma once

#include <optional>
#include <string>

// What the command line asks for that is answered without a window: the text
// for standard output and the exit code. Nothing when the program should
// start; arguments it does not know are left to Qt, which ignores the rest.
struct CommandLineAnswer {
    std::string text;
    int exitCode = 0;
};
std::optional<CommandLineAnswer> AnswerCommandLine(int argc, char **argv);
