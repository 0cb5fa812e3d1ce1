#include "app/CommandLine.h"
#include "app/MainUnit.h"
#include "pictures/Pictures.h"
#include "platform/Application.h"

#include "ProductInfo.h"

#include <cstdio>

int main(int argc, char **argv)
{
    CatchTerminationSignals();
    // answered before the window system is opened: over ssh, in a package build
    if (const auto answer = AnswerCommandLine(argc, argv)) {
        std::fputs(answer->text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? answer->exitCode : 1;
    }
    return RunProgram(argc, argv, [] {
        Application->Title = QString::fromUtf8(ProductInfo::Name);
        Application->SetIcon(LottoBallsIcon());
        Application->CreateForm(MainForm);
        Application->Run();
    });
}
