#include "app/MainUnit.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv, [] {
        Application->Title = QStringLiteral("Quillora");
        Application->CreateForm(MainForm);
        Application->Run();
    });
}
