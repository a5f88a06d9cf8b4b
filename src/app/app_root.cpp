#include "app/app_root.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantory {

QWidget* createAppRoot(QWidget* parent) {
    auto* root = new QWidget(parent);
    auto* layout = new QVBoxLayout(root);
    auto* label = new QLabel(QStringLiteral("Vantory"), root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return root;
}

}  // namespace vantory
