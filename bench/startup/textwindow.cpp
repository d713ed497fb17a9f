// A second yardstick for the start-up benchmark, not the goal's peer: the smallest Qt
// Widgets window that shows text (a menu bar, a table of twenty rows and a status line).
// Drawing any text loads the font configuration and the fonts, which the blank peer never
// does; the benchmark prints this window's time beside the two others.
#include "ShownSignal.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1040, 830);
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.menuBar()->addMenu(QStringLiteral("View"));
    auto *table = new QTableView;
    auto *model = new QStandardItemModel(20, 5, table);
    for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 5; ++column)
            model->setItem(
                row, column,
                new QStandardItem(QStringLiteral("Release %1, %2").arg(row).arg(column)));
    table->setModel(model);
    window.setCentralWidget(table);
    window.statusBar()->showMessage(QStringLiteral("20 releases"));
    return reportWhenExposed(&window) ? 0 : 1;
}
