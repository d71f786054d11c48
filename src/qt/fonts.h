// Stand-ins for the two Japanese fonts the window asks for by name, where they are not
// installed: a gothic with a real bold face, and a rounded gothic for the clock.
#pragma once

#include <QString>
#include <QStringList>

namespace qt {

// Registers the substitutions with Qt and sets the default dialog font. Call once after the
// application object exists and before the window is built.
void install_font_stand_ins();

// The families that stand in for `family`, best first; empty when `family` is installed.
QStringList stand_ins_for(const QString& family);

}  // namespace qt
