#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStyleFactory>
#include <QWidgetAction>

namespace {

struct Rule
{
    const char *selector;
    const char *declarations;
};

// The application-wide rules, in the order they are installed.
const Rule kRules[] = {
    {"QWidget", "background-color:#282a30; color:#dcdcdc;"},
    {"QMainWindow", "background-color:#282a30;"},
    {"QSplitter", "background-color:#282a30;"},
    {"QSplitter::handle", "background-color:#3a3d45;"},
    {"QLabel", "background-color:transparent; color:#dcdcdc;"},
    {"QListWidget", "background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45;"},
    {"QListWidget::item:selected", "background-color:#1e3a6e; color:white;"},
    {"QListWidget::item:hover", "background-color:#2a2d35;"},
    {"QLineEdit",
        "background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45; "
        "border-radius:3px; padding:2px 4px;"},
    {"QLineEdit:focus", "border-color:#4a90d9;"},
    {"QPushButton",
        "background-color:#35383f; color:#dcdcdc; border:1px solid #4a4d55; "
        "border-radius:4px; padding:4px 10px;"},
    {"QPushButton:hover", "background-color:#42454d; border-color:#6a6d75;"},
    {"QPushButton:pressed", "background-color:#252830;"},
    {"QPushButton:disabled", "color:#606060; border-color:#35383f;"},
    {"QComboBox",
        "background-color:#35383f; color:#dcdcdc; border:1px solid #4a4d55; "
        "border-radius:4px; padding:3px 6px;"},
    {"QComboBox:hover", "border-color:#6a6d75;"},
    {"QComboBox::drop-down", "border:none; width:20px;"},
    // Without a border of its own the drop-down loses the style's arrow; this one is drawn
    // in the text colour.
    {"QComboBox::down-arrow", "image:url(:/theme/combo-arrow.png); width:10px; height:6px;"},
    {"QComboBox::down-arrow:disabled", "image:url(:/theme/combo-arrow-disabled.png);"},
    {"QComboBox QAbstractItemView",
        "background-color:#1e2024; color:#dcdcdc; "
        "border:1px solid #3a3d45; "
        "selection-background-color:#1e3a6e;"},
    {"QToolBar",
        "background-color:#1e2024; border-bottom:1px solid #3a3d45; spacing:4px; "
        "padding:2px;"},
    {"QToolButton",
        "background-color:#35383f; color:#dcdcdc; border:1px solid #4a4d55; "
        "border-radius:4px; padding:3px 8px;"},
    {"QToolButton:hover", "background-color:#42454d;"},
    {"QToolButton:pressed", "background-color:#252830;"},
    {"QToolButton:checked", "background-color:#1e3a6e; border-color:#4a90d9;"},
    // The file dialog's tool buttons are a fixed size; the padding above leaves their icons
    // a few pixels wide.
    {"QFileDialog QToolButton", "padding:1px;"},
    {"QStatusBar", "background-color:#1e2024; color:#aaaaaa; border-top:1px solid #3a3d45;"},
    {"QScrollBar:vertical", "background-color:#1e2024; width:10px; border-radius:5px;"},
    {"QScrollBar::handle:vertical",
        "background-color:#3a3d45; border-radius:5px; "
        "min-height:20px;"},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height:0px;"},
    {"QScrollBar:horizontal", "background-color:#1e2024; height:10px; border-radius:5px;"},
    {"QScrollBar::handle:horizontal",
        "background-color:#3a3d45; border-radius:5px; "
        "min-width:20px;"},
    {"QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal", "width:0px;"},
    {"QTextEdit", "background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45;"},
    {"QGroupBox",
        "border:1px solid #3a3d45; border-radius:4px; margin-top:8px; padding:6px; "
        "color:#aaaaaa;"},
    {"QGroupBox::title",
        "subcontrol-origin:margin; subcontrol-position:top left; "
        "padding:0 4px;"},
    {"QSlider::groove:horizontal", "background-color:#3a3d45; height:4px; border-radius:2px;"},
    {"QSlider::handle:horizontal",
        "background-color:#4a90d9; width:14px; height:14px; "
        "margin:-5px 0; border-radius:7px;"},
    {"QProgressBar",
        "background-color:#1e2024; border:1px solid #3a3d45; border-radius:3px; "
        "text-align:center; color:#dcdcdc;"},
    {"QProgressBar::chunk", "background-color:#1e3a6e; border-radius:3px;"},
    {"QCheckBox", "color:#dcdcdc; background:transparent;"},
    // The style's square is outlined in a shade of the window colour and vanishes on this
    // dark fill; this one, also a checkable list row's, is outlined like the other fields, its
    // mark in the text colour.
    {"QCheckBox::indicator, QListView::indicator",
        "width:12px; height:12px; border:1px solid #6a6d75; border-radius:2px; "
        "background-color:#1e2024;"},
    {"QCheckBox::indicator:checked, QListView::indicator:checked", "image:url(:/theme/check.png);"},
    {"QCheckBox::indicator:checked:disabled, QListView::indicator:checked:disabled",
        "image:url(:/theme/check-disabled.png);"},
    {"QCheckBox::indicator:disabled, QListView::indicator:disabled", "border-color:#4a4d55;"},
    {"QSpinBox",
        "background-color:#1e2024; color:#dcdcdc; border:1px solid #3a3d45; "
        "border-radius:3px; padding:2px 4px;"},
    // As with the combo box, the bordered box loses the style's step arrows; these are
    // drawn in the text colour on the box's own fill.
    {"QSpinBox::up-button, QSpinBox::down-button", "border:none; width:16px;"},
    {"QSpinBox::up-arrow", "image:url(:/theme/spin-up.png); width:10px; height:6px;"},
    {"QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off",
        "image:url(:/theme/spin-up-disabled.png);"},
    {"QSpinBox::down-arrow", "image:url(:/theme/combo-arrow.png); width:10px; height:6px;"},
    {"QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off",
        "image:url(:/theme/combo-arrow-disabled.png);"},
    {"QHeaderView::section",
        "background-color:#35383f; color:#aaaaaa; "
        "border:1px solid #3a3d45; padding:3px;"},
    {"QMenu", "background-color:#252830; border:1px solid #3a4060;"},
    {"QMenu::item", "padding:4px 20px; color:#dcdcdc;"},
    {"QMenu::item:selected", "background-color:#1e3a6e;"},
    {"QMenu::separator", "height:1px; background:#3a4060; margin:3px 0;"},
    {"QToolTip", "color:#dde1ed; background:#2c3248; border:1px solid #404868;"},
    {"QDialog", "background-color:#282a30;"},
    {"QScrollArea", "background-color:#282a30; border:none;"},
};

// Every selector is padded to this column, one past the longest, so the braces line up when
// the sheet is printed; the spaces carry no meaning.
constexpr int kBraceColumn = 76;

struct PaletteEntry
{
    QPalette::ColorRole role;
    QRgb color;
};

const PaletteEntry kAllGroups[] = {
    {QPalette::Window, 0x282a30},
    {QPalette::WindowText, 0xdcdcdc},
    {QPalette::Base, 0x1c1e22},
    {QPalette::AlternateBase, 0x23252b},
    {QPalette::ToolTipBase, 0x32343a},
    {QPalette::ToolTipText, 0xdcdcdc},
    {QPalette::Text, 0xdcdcdc},
    {QPalette::Button, 0x30323a},
    {QPalette::ButtonText, 0xdcdcdc},
    {QPalette::BrightText, 0xffffff},
    {QPalette::Link, 0x50a0f0},
    {QPalette::Highlight, 0x2a5aa0},
    {QPalette::HighlightedText, 0xffffff},
    {QPalette::Light, 0x3c3e46},
    {QPalette::Midlight, 0x32343c},
    {QPalette::Dark, 0x14161a},
    {QPalette::Mid, 0x1e2026},
    {QPalette::Shadow, 0x0a0a0e},
};

const PaletteEntry kDisabledGroup[] = {
    {QPalette::Text, 0x646464},
    {QPalette::ButtonText, 0x646464},
    {QPalette::WindowText, 0x646464},
};

} // namespace

namespace Theme {

QPalette palette()
{
    QPalette p;
    for (const PaletteEntry &e : kAllGroups)
        p.setBrush(e.role, QBrush(QColor(e.color)));
    for (const PaletteEntry &e : kDisabledGroup)
        p.setBrush(QPalette::Disabled, e.role, QBrush(QColor(e.color)));
    return p;
}

QString styleSheet()
{
    QString sheet;
    for (const Rule &rule : kRules) {
        sheet += QString::fromLatin1(rule.selector).leftJustified(kBraceColumn);
        sheet += QLatin1Char('{') + QLatin1String(rule.declarations) + QLatin1Char('}');
    }
    return sheet;
}

void install(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette());
    app.setStyleSheet(styleSheet());
}

// The style sheet draws every separator with the QMenu::separator rule, text or not, so a
// section title needs a widget of its own.
QAction *addMenuSection(QMenu *menu, const QString &title)
{
    auto *label = new QLabel(title, menu);
    label->setObjectName(QStringLiteral("menuSection"));
    label->setStyleSheet(QStringLiteral("QLabel { color:#8c92a8; font-weight:bold; "
                                        "padding:5px 12px 3px 12px; background:transparent; "
                                        "border-bottom:1px solid #3a4060; }"));
    auto *action = new QWidgetAction(menu);
    action->setText(title);
    action->setSeparator(true);
    action->setDefaultWidget(label);
    menu->addAction(action);
    return action;
}

} // namespace Theme
