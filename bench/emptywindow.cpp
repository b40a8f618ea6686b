// The yardstick of bench_startup: an empty Qt Widgets window, built with the project's flags.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bench_emptywindow"));
    window.show();
    return application.exec();
}
