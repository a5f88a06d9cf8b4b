#include "features/ittools/presentation/ittools_pane.h"

#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

using namespace Qt::StringLiterals;

ItToolsPane::ItToolsPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(u"itToolsPane"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(themespacing::kMedium, themespacing::kLarge, themespacing::kMedium, themespacing::kMedium);
    auto* title = new QLabel(u"工具分类"_s, this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    m_count = new QLabel(this);
    m_count->setObjectName(u"itToolsCount"_s);
    setTone(m_count, tone::kMuted);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    scroll->setWidget(content);
    layout->addWidget(title);
    layout->addWidget(m_count);
    layout->addWidget(scroll, 1);
}

void ItToolsPane::refresh(const WorkspaceState& state) {
    int tools = 0;
    QString key = state.activeItToolCategoryId + u'|' + state.activeItToolId;
    for (const ITToolCategory& category : state.itToolCategories) {
        tools += int(category.tools.size());
        key += u'|' + category.id + (m_collapsed.contains(category.id) ? u"-"_s : u"+"_s);
        for (const ITToolItem& tool : category.tools) key += u',' + tool.id;
    }
    m_count->setText(u"%1 个分类 / %2 个工具"_s.arg(state.itToolCategories.size()).arg(tools));
    if (key == m_shownKey) return;
    m_shownKey = key;
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (state.itToolCategories.isEmpty()) {
        auto* none = new QLabel(u"没有匹配的分类或工具。"_s);
        none->setAlignment(Qt::AlignCenter);
        m_list->addWidget(none);
        return;
    }
    WorkspaceController& controller = m_shell.workspaceController();
    for (const ITToolCategory& category : state.itToolCategories) {
        auto* card = new QFrame;
        card->setObjectName(u"itToolCategory-"_s + category.id);
        card->setFrameShape(QFrame::StyledPanel);
        card->setProperty("selected", category.id == state.activeItToolCategoryId);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(8, 8, 8, 8);
        v->setSpacing(6);
        auto* head = new QHBoxLayout;
        const bool collapsed = m_collapsed.contains(category.id);
        auto* chevron = new QToolButton(card);
        chevron->setObjectName(u"itToolCategoryChevron-"_s + category.id);
        chevron->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
        chevron->setToolTip(collapsed ? u"展开分类"_s : u"折叠分类"_s);
        setKit(chevron, kit::kIconButton);
        connect(chevron, &QToolButton::clicked, this, [this, id = category.id] {
            if (!m_collapsed.remove(id)) m_collapsed.insert(id);
            refresh(m_shell.workspaceState());
        });
        auto* name = new QPushButton(u"%1   %2 个工具"_s.arg(category.name).arg(category.tools.size()), card);
        name->setObjectName(u"itToolCategoryTitle-"_s + category.id);
        name->setFlat(true);
        name->setStyleSheet(u"text-align: left; font-weight: bold;"_s);
        connect(name, &QPushButton::clicked, this, [this, &controller, id = category.id] {
            m_collapsed.remove(id);
            m_shownKey.clear();
            controller.itTools().selectCategory(id);
        });
        head->addWidget(chevron);
        head->addWidget(name, 1);
        v->addLayout(head);
        auto* focus = new QLabel(category.focus.trimmed().isEmpty() ? category.description : category.focus, card);
        focus->setWordWrap(true);
        setTone(focus, tone::kSecondary);
        v->addWidget(focus);
        if (!collapsed) {
            for (const ITToolItem& tool : category.tools) {
                auto* row = new QPushButton(card);
                row->setObjectName(u"itToolRow-"_s + tool.id);
                row->setCheckable(true);
                row->setChecked(tool.id == state.activeItToolId);
                const QString summary = QFontMetrics(row->font()).elidedText(tool.summary, Qt::ElideRight, 200);
                row->setText(tool.title + u"\n"_s + summary);
                row->setToolTip(tool.summary);
                row->setStyleSheet(u"text-align: left; padding: 6px;"_s);
                setKit(row, kit::kOutlined);
                connect(row, &QPushButton::clicked, this, [&controller, id = tool.id] { controller.itTools().selectTool(id); });
                v->addWidget(row);
            }
        }
        m_list->addWidget(card);
    }
    m_list->addStretch(1);
}

}  // namespace vantory
