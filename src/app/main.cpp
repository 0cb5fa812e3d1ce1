#include "app/MainUnit.h"
#include "app/Pictures.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv, [] {
        Application->Title = QStringLiteral("Quillora");
        Application->SetIcon(LottoBallsIcon());
        Application->CreateForm(MainForm);
        Application->Run();
    });
}
