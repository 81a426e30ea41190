#include "app/gui/qt_translations.h"

#include <QLibraryInfo>
#include <QLocale>

#include "app/common.h"

namespace vardelo {

std::unique_ptr<QTranslator> InstallQtTranslations(QCoreApplication& application, int language) {
    if (language != kLanguageChinese) return nullptr;
    auto translator = std::make_unique<QTranslator>();
    // "qt_zh_CN" names the collection of every Qt module's texts (qtbase_zh_CN among them).
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qt", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    application.installTranslator(translator.get());
    return translator;
}

} // namespace vardelo
