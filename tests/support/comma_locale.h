#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarnwick::testing_support {

// Switches the process to a German locale, whose decimal separator is a comma,
// built with localedef into a folder of its own; the C locale and LOCPATH come
// back when the object ends. `active()` is false when the system cannot build or
// load the locale; tests then skip.
class CommaDecimalLocale {
public:
    explicit CommaDecimalLocale(const std::filesystem::path& folder) {
        const char* old_path = std::getenv("LOCPATH");
        had_path = old_path != nullptr;
        if (had_path) saved_path = old_path;
        std::filesystem::create_directories(folder);
        const std::filesystem::path built = folder / "de_DE.UTF-8";
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + built.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(built)) return;
        setenv("LOCPATH", folder.c_str(), 1);
        loaded = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        restore_path();
    }
    ~CommaDecimalLocale() {
        if (loaded) std::setlocale(LC_ALL, "C");
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return loaded; }

private:
    void restore_path() {
        if (had_path)
            setenv("LOCPATH", saved_path.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

    bool had_path = false;
    std::string saved_path;
    bool loaded = false;
};

}  // namespace tarnwick::testing_support
