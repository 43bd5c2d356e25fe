// screen-grab FILE.png [WINDOW-ID]
// Saves the display's screen, or the window with that X id (decimal or 0x...),
// as a PNG file. Exit status 0 when saved, 1 when not, 2 for a wrong call.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: screen-grab FILE.png [WINDOW-ID]\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screen-grab: no screen\n");
        return 1;
    }
    const WId window = argc == 3 ? std::strtoull(argv[2], nullptr, 0) : 0;
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(argv[1], "PNG")) {
        std::fprintf(stderr, "screen-grab: %s not saved\n", argv[1]);
        return 1;
    }
    return 0;
}
