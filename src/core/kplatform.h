#pragma once

#include <QString>

class QWidget;

// The few operating-system calls the plug-in makes, behind one seam.
namespace KPlatform {

// Absolute path of the file that holds this module's code.
QString moduleFilePath();

// Brings a shown top-level window in front of other applications' windows once, without
// keeping it on top.
void bringToFront(QWidget* window);

} // namespace KPlatform
