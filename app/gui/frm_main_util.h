// What TfrmMain's source files share: string conversions and the guard every handler runs in.
#pragma once

#include <QString>
#include <exception>
#include <string>

#include "app/gui/frm_main.h"

namespace vardelo {

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

// Every handler runs through here: an error ends the command and is shown, the window goes on.
template <class F> void TfrmMain::Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

} // namespace vardelo
