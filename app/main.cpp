// Program entry of Bytepane: the application object with its title, the
// control panel as the main form, and the message loop until the panel closes.
#include "Application.h"
#include "MainForm.h"

int main(int argc, char** argv) {
    bp::TApplication App(argc, argv);
    App.SetTitle("Bytepane");
    int Result = 0;
    {
        bp::TMainForm MainForm;
        App.SetMainForm(&MainForm);
        Result = App.Run();
        App.SetMainForm(nullptr);
    }
    return Result;
}
