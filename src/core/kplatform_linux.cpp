#include "core/kplatform.h"

#include <QFileInfo>
#include <QWidget>

#include <dlfcn.h>

namespace KPlatform {

QString moduleFilePath()
{
    Dl_info info {};
    // Any address inside this module names the module; this function is one.
    if (dladdr(reinterpret_cast<void*>(&moduleFilePath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

void bringToFront(QWidget* window)
{
    // X11 and Wayland window managers decide stacking themselves; raising is the request
    // that they honour, and it leaves no lasting top-most state behind.
    if (window && window->windowHandle())
        window->raise();
}

} // namespace KPlatform
