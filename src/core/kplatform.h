#pragma once

#include <QString>

// The few operating-system calls the plug-in makes, behind one seam.
namespace KPlatform {

// Absolute path of the file that holds this module's code.
QString moduleFilePath();

} // namespace KPlatform
