/*
 * Fills the pointers of WindowControls by looking up object names in a window that is already
 * built.
 */
#include "windowcontrols.h"

#include <QWidget>

namespace {

template <typename T>
T *find(const QWidget &window, const char *name)
{
    T *control = window.findChild<T *>(QLatin1String(name));
    if (!control)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return control;
}

} // namespace

// One token gives both the member and the name looked up: ComboPort is set from "ComboPort".
#define FIND_CONTROL(Class, name) name = find<Class>(window, #name);

WindowControls::WindowControls(const QWidget &window)
{
    FRMMAIN_CONTROLS(FIND_CONTROL)
    timerPCComm = find<QTimer>(window, "timerPCComm");
}
#undef FIND_CONTROL
