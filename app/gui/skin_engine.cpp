#include "app/gui/skin_engine.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenuBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

#include "app/gui/skin_style.h"

namespace vardelo {

namespace {

// The look before any skin: the desktop's own style, or Fusion, which skins are drawn over,
// when an earlier engine of this process has skinned the application already.
QStyle* UnskinnedStyle() {
    const bool skinned = qobject_cast<const TSkinStyle*>(QApplication::style()) != nullptr;
    const QString name = skinned ? QString() : QApplication::style()->name();
    QStyle* style = QStyleFactory::create(name.isEmpty() ? QString("Fusion") : name);
    return style ? style : QStyleFactory::create("Fusion");
}

} // namespace

TSkinEngine::TSkinEngine(QWidget* owner)
    : QObject(owner), owner_(owner), originalStyle_(UnskinnedStyle()) {
    const bool skinned = qobject_cast<const TSkinStyle*>(QApplication::style()) != nullptr;
    originalPalette_ = skinned ? originalStyle_->standardPalette() : QApplication::palette();
    qApp->installEventFilter(this);
}

TSkinEngine::~TSkinEngine() {
    qApp->removeEventFilter(this);
}

bool TSkinEngine::SetSkinFile(const QString& path) {
    skinFile_ = path;
    if (!Active) return false;
    TSkinResult loaded = LoadSkinFile(path);
    if (!loaded.Skin) {
        if (!reported_.contains(loaded.Error)) {
            reported_.insert(loaded.Error);
            qWarning("Skin not applied, the look stays as it was: %s", qPrintable(loaded.Error));
        }
        return false;
    }
    current_ = std::move(loaded.Skin);
    Apply(*current_);
    return true;
}

void TSkinEngine::Apply(const TSkin& skin) {
    // The application takes the style; the palette follows it, since a new style resets it.
    QApplication::setStyle(new TSkinStyle(skin));
    QApplication::setPalette(SkinPalette(skin));
    QApplication::setPalette(SkinMenuBarPalette(skin), "QMenuBar");
    QToolTip::setPalette(SkinPalette(skin));
    for (QWidget* widget : QApplication::allWidgets())
        if (LeftAlone(widget)) Restore(widget);
}

bool TSkinEngine::LeftAlone(const QWidget* widget) const {
    if (widget->property("Tag").toInt() == DisabledTag) return true;
    if (!DrawScrollBar && qobject_cast<const QScrollBar*>(widget)) return true;
    const QWidget* window = widget->window();
    const bool dialog = qobject_cast<const QDialog*>(window) != nullptr;
    if (!SkinDialogs && dialog) return true;
    if (!SkinAllForms && !dialog && window != owner_) return true;
    return false;
}

void TSkinEngine::Restore(QWidget* widget) {
    widget->setStyle(originalStyle_.get());
    widget->setPalette(originalPalette_);
}

// Controls that appear after a skin was applied, or that are tagged later, are checked when
// they are first polished.
bool TSkinEngine::eventFilter(QObject* watched, QEvent* event) {
    if (current_ &&
        (event->type() == QEvent::Polish || event->type() == QEvent::DynamicPropertyChange))
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && LeftAlone(widget))
            if (widget->style() != originalStyle_.get()) Restore(widget);
    return QObject::eventFilter(watched, event);
}

} // namespace vardelo
