// The language new sessions start with, from the process's locale.
#include "engine/components/locale_language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace vantrel {
namespace {

TEST(LocaleLanguage, LocaleNamesMapThroughTheEnginesList) {
    struct Case {
        const char* Locale;
        TLanguageID Expected;
    };
    // The encoding suffix and the @ modifier do not change the result, and a language alone ("fr")
    // is enough. C, POSIX, empty, C.UTF-8 and an unlisted name all give the same 0x0409.
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407}, {"de_CH", 0x0807},     {"en_GB@euro", 0x0809}, {"fr", 0x040C},
        {"C", 0x0409},           {"POSIX", 0x0409},     {"", 0x0409},           {"C.UTF-8", 0x0409},
        {"tlh_XX", 0x0409},      {"es_ES.UTF-8", 0x0C0A},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageIDForLocale(c.Locale), c.Expected) << c.Locale;
}

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
public:
    // The old value is saved before changing anything. A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) saved_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // The name is kept as a pointer, so it must outlive the object. String literals are used here.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(LocaleLanguage, TheFirstVariableSetDecides) {
    {
        ScopedEnv all("LC_ALL", "");
        ScopedEnv collate("LC_COLLATE", "fr_FR.UTF-8");
        ScopedEnv lang("LANG", "de_DE.UTF-8");
        // The empty LC_ALL is skipped and LC_COLLATE is taken before LANG.
        EXPECT_EQ(ProcessLanguageID(), 0x040C) << "an empty LC_ALL is passed over";
    }
    {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv collate("LC_COLLATE", nullptr);
        ScopedEnv lang("LANG", nullptr);
        // With none of the three set, the result is the same 0x0409 as for an unlisted locale.
        EXPECT_EQ(ProcessLanguageID(), 0x0409) << "no locale at all";
    }
}

}  // namespace
}  // namespace vantrel
