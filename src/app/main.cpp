#include "errorreport.h"
#include "form1.h"
#include "vantreelapplication.h"

#include <memory>

int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    try {
        const auto window = std::make_unique<Form1>();
        window->show();
        app.exec();
    } catch (...) {
        ErrorReport::showCurrentException();
    }
    return 0;
}
