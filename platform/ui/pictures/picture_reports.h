#pragma once
// Loading a window's cover picture from a path in the data, with the
// failures said once: a window reports a file it cannot open (missing, not
// a picture) the first time, and not again at every scroll or activation
// that reaches it, until that path is set anew (TPictureReports::Forget).
//
// Each window keeps its own TPictureReports: the same file is said once in
// each window that meets it.
#include <QImage>

#include <set>
#include <string>

namespace ui {

class TPictureReports {
public:
    // True the first time `path` fails in this window, false after.
    bool FirstFailure(const std::string& path) { return reported_.insert(path).second; }
    // `path` was opened, or a record was given it: its next failure is said.
    void Forget(const std::string& path) { reported_.erase(path); }

private:
    std::set<std::string> reported_;
};

struct TPictureLoad {
    QImage Picture;       // null when the file could not be opened or read
    std::string Failure;  // the loader's message then
    bool Report = false;  // the first failure of the path in this window
};

// Loads `path` (LoadPicture); a file that cannot be opened or is no picture
// gives a null picture rather than an exception, and is to be reported only
// the first time. The caller shows the box after putting its window right:
// the box's own event loop may reach the window again. Other errors raise.
TPictureLoad LoadReportedPicture(const std::string& path, TPictureReports& reports);

}  // namespace ui
