// The program's icon, drawn from its SVG at the sizes desktops ask for.
#pragma once

#include <QIcon>

namespace corvane::ui {

QIcon ProgramIcon();

}  // namespace corvane::ui
