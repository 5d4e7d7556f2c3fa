#include "gui/layout_parts.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kes {
namespace {

// The widest a one-line value asks to be, in average characters: a debug log
// path under a usual home folder fits whole, and the window holding it stays
// narrower than the smallest screen the agent is used on.
constexpr int widest_value_characters = 80;

// Between a line edit's contents and its text, as the line edit lays out its own.
constexpr int line_edit_text_margin = 2;

}  // namespace

std::unique_ptr<QWidget> top_level_window(const char* name, const QString& title, Qt::WindowFlags extra) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | extra);
    window->setObjectName(QString::fromLatin1(name));
    window->setWindowTitle(title);
    // The agent's windows are closed by hiding: the controller keeps them.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

QPushButton* push_button(QWidget* parent, const char* name, const QString& title) {
    auto* made = named(new QPushButton(title, parent), name);
    made->setAutoDefault(false);
    return made;
}

QLabel* text_label(QWidget* parent, const char* name, const QString& text) {
    auto* label = named(new QLabel(text, parent), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* title_label(QWidget* parent, const char* name, const QString& text) {
    QLabel* label = text_label(parent, name, text);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.35);
    label->setFont(font);
    return label;
}

elided_line::elided_line(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    // Selected with the mouse, as a label is: a window that opens does not
    // hand it the focus, which would show it whole and scrolled to its end.
    setFocusPolicy(Qt::ClickFocus);
    // It reads as a label: on the window's colour, not a field's.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    setPalette(colours);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        setToolTip(text);
        updateGeometry();  // its width follows the text, up to the bound
    });
}

bool elided_line::shows_whole() const { return hasFocus() || hasSelectedText(); }

QString elided_line::shown_text() const {
    if (shows_whole()) return text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, text_rect().width());
}

QRect elided_line::text_rect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .marginsRemoved(textMargins())
        .adjusted(line_edit_text_margin, 0, -line_edit_text_margin, 0);
}

int elided_line::width_for_text(int text_width) const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QMargins margins = textMargins();
    const QSize contents(text_width + 2 * line_edit_text_margin + margins.left() + margins.right(),
                         QLineEdit::sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_LineEdit, &panel, contents, this).width();
}

QSize elided_line::sizeHint() const {
    const int whole = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    const int widest = fontMetrics().averageCharWidth() * widest_value_characters;
    return {width_for_text(std::min(whole, widest)), QLineEdit::sizeHint().height()};
}

// A window holding it opens wide enough for the value up to the bound, and
// widens to it when the value comes later.
QSize elided_line::minimumSizeHint() const { return sizeHint(); }

void elided_line::paintEvent(QPaintEvent* event) {
    if (shows_whole()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::Text));
    painter.drawText(text_rect(), Qt::AlignLeft | Qt::AlignVCenter, shown_text());
}

elided_line* elided_value(QWidget* parent, const char* name) { return named(new elided_line(parent), name); }

}  // namespace kes
