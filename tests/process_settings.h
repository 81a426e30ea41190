// Process-wide settings a test changes for its own duration: the C library's locale and
// environment variables, each put back when the test's scope ends.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace vardelo::test {

// An environment variable set (or, with nullopt, removed) for the scope.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;
    ~TScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// German number formatting for the whole process, as a window adopting the user's locale has
// it: a decimal comma for printf, strtod and their kin. Debian's locales-all provides it.
class TCommaLocale {
public:
    TCommaLocale() : env_("LC_ALL", std::string(kName)) {
        if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
        std::setlocale(LC_ALL, kName);
    }
    TCommaLocale(const TCommaLocale&) = delete;
    TCommaLocale& operator=(const TCommaLocale&) = delete;
    ~TCommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    // Whether numbers really come out with a comma now.
    static bool Active() {
        const lconv* c = std::localeconv();
        return c && c->decimal_point && std::string(c->decimal_point) == ",";
    }

private:
    static constexpr const char* kName = "de_DE.UTF-8";
    TScopedEnv env_;
    std::string old_ = "C";
};

} // namespace vardelo::test
