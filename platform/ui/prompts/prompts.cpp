#include "platform/ui/prompts/prompts.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/prompts/qt_prompts.h"

namespace ui {
namespace {

TPrompts* gPrompts = nullptr;  // not owned

}  // namespace

TPrompts& Prompts() {
    if (gPrompts != nullptr) return *gPrompts;
    static TQtPrompts qtPrompts;
    return qtPrompts;
}

TPrompts* SetPrompts(TPrompts* prompts) {
    TPrompts* previous = gPrompts;
    gPrompts = prompts;
    return previous;
}

void InstallErrorBox() {
    rtl::SetExceptionHandler([](rtl::TObject*, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const rtl::EAbort&) {
            return;
        } catch (...) {
        }
        Prompts().Error(rtl::ExceptionMessage(error));
    });
}

}  // namespace ui
