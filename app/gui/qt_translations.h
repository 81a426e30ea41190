// Qt's own texts (file dialogs, Yes/No and OK/Cancel buttons, input boxes) in the window's
// language, from the translations Debian ships with Qt (qt6-translations-l10n).
#pragma once

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace vardelo {

// Installs Qt's translations for `language` (the config.ini number: 1 is Chinese) into
// `application`; null (and nothing installed) for English, or when the files are missing.
std::unique_ptr<QTranslator> InstallQtTranslations(QCoreApplication& application, int language);

} // namespace vardelo
