#include "module1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Module1::MarkProgramStart();
    QApplication app(argc, argv);
    Module1::Main();
    return app.exec();
}
