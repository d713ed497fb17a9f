// The peer of the start-up benchmark: the smallest Qt Widgets program with one window.
#include "ShownSignal.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1040, 830);
    return reportWhenExposed(&window) ? 0 : 1;
}
