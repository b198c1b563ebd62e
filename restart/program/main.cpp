// vozerizod: the restart program a restore leaves in the program directory.
// Usage: vozerizod <absolute path of the collection program>. It waits until
// the collection program using its directory has ended and starts it again.
#include <QApplication>

#include <filesystem>
#include <iostream>

#include "restart/form_start.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(panelvault::kStarterTitle);
    if (argc != 2 || !std::filesystem::path(argv[1]).is_absolute()) {
        std::cerr << "usage: vozerizod <absolute path of Panelvault>\n";
        return 2;
    }
    const std::string ownDirectory = QCoreApplication::applicationDirPath().toStdString();
    panelvault::TFormStart form(argv[1], ownDirectory);
    form.showMinimized();
    return app.exec();
}
