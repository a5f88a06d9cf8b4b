#pragma once

#include <QWidget>

namespace vantory {

// The application's root widget, shown inside the host window.
QWidget* createAppRoot(QWidget* parent);

}  // namespace vantory
