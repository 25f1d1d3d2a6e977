// Writes the program's icon as PNG files for installation:
// render_icons OUTPUT_FOLDER SIZE...  gives OUTPUT_FOLDER/SIZExSIZE/apps/kelvroplay.png
#include "windows/window_style.h"

#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        // The tests run left to right: atoi turns text such as "abc" into 0, which stops here
        // before a folder is made, and the image is saved only once its folder exists. Icons
        // written for earlier sizes stay on disk when a later one fails.
        if (size <= 0 || !QDir().mkpath(folder) ||
            !kelvro::programIconImage(size).save(folder + "/kelvroplay.png", "PNG")) {
            std::fprintf(stderr, "render_icons: cannot write the %s px icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
