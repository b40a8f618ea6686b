// The yardsticks of bench_startup, built with the project's flags: an empty Qt Widgets window,
// or with --label one line of text in it (what any window with text pays first: the font
// set-up).

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const bool withLabel = application.arguments().contains(QStringLiteral("--label"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("bench_emptywindow"));
    if (withLabel)
        new QLabel(QStringLiteral("Zav Ro Zuzi"), &window);
    window.show();
    return application.exec();
}
