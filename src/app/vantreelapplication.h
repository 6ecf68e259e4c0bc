#pragma once

#include <QApplication>

// QApplication that shows any exception an event handler throws in the default error
// report and goes on; Qt itself would let it end the program.
class VantreelApplication : public QApplication
{
    Q_OBJECT

public:
    VantreelApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
