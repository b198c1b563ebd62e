#pragma once
// The screen cursor as one value for the whole program, as the windows set
// and restore it (the hourglass around long work, the help cursor in help
// mode). It sits on Qt's override-cursor stack as at most one entry, so
// setting it twice, or restoring it from a nested use, cannot leave the
// stack unbalanced. Needs a QGuiApplication for anything but Default.
namespace ui {

enum class TCursor { Default, HourGlass, Help };

TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);

// Sets the cursor for its own lifetime and then puts back the one it found,
// also when an exception leaves the scope.
class TCursorScope {
public:
    explicit TCursorScope(TCursor cursor) : saved_(ScreenCursor()) { SetScreenCursor(cursor); }
    ~TCursorScope() { SetScreenCursor(saved_); }
    TCursorScope(const TCursorScope&) = delete;
    TCursorScope& operator=(const TCursorScope&) = delete;

private:
    TCursor saved_;
};

}  // namespace ui
