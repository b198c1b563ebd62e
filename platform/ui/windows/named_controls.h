#pragma once
// Windows build their controls in code and give each the name of the
// window's field it stands for, so that tests and the help hook find it by
// name; a data-aware control gets its field at the same time.
namespace ui {

template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

template <class Control>
Control* Bound(Control* control, const char* name, const char* field) {
    control->setObjectName(name);
    control->SetDataField(field);
    return control;
}

}  // namespace ui
