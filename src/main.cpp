#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rurido"));
    QApplication::setApplicationVersion(QStringLiteral(RURIDO_VERSION));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Rurido"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
