#pragma once
// A settings store in memory, the program's view of it, and the host that
// the options windows take, with the main window's refreshes counted.
// Scripted prompts answer every question; handler failures are recorded.
// Windows left open are closed and freed after each test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <string>
#include <vector>

#include "app/form_lists.h"
#include "app/form_options.h"
#include "app/options.h"
#include "platform/rtl/exception_handler.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace panelvault {

class OptionsWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (TFormLists* lists = FormLists()) lists->close();
        if (TFormOptions* options = FormOptions()) options->close();
        FlushDeletes();
    }

    static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    int mainApplied_ = 0;
    int mainRefreshed_ = 0;
    TOptionsHost host_{ini_, "/home/user/.local/share/Panelvault/", [this] { ++mainApplied_; },
                       [this] { ++mainRefreshed_; }};
    ui::TScriptedPrompts prompts_;
    ui::TScopedPrompts installPrompts_{prompts_};
    std::vector<std::string> errors_;
    rtl::TScopedExceptionHandler handler_{[this](rtl::TObject*, std::exception_ptr error) {
        errors_.push_back(rtl::ExceptionMessage(error));
    }};
};

}  // namespace panelvault
