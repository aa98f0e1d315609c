// Saves what an X screen shows, or one window of it, as a PNG file. The program cannot
// take its own picture: this one reads the server's pixels like any screen grabber.
// Usage: screenshot FILE.png [WINDOW_ID]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Only the X server can give its pixels, whatever the caller's QT_QPA_PLATFORM says.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.png [WINDOW_ID]\n", argv[0]);
        return 2;
    }
    WId window = 0;
    if (argc == 3) {
        char* end = nullptr;
        window = std::strtoul(argv[2], &end, 0);
        if (*end != '\0') {
            std::fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[2]);
            return 2;
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(window).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot save %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
