// Chartulo: shows three stock-index charts in turn, downloaded every five seconds.
#include "app/Unit1.h"
#include "platform/Application.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application->SetTitle("Chartulo");
    Application->CreateForm(Form1);
    return Application->Run();
}
