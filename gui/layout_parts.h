#pragma once
// The small pieces every window layout is built from: controls named as
// their outlets (named_widget.h), buttons that do not grab Return,
// plain-text labels, one-line values that may be longer than any screen, and
// top-level windows that hide rather than end when closed.

#include "gui/named_widget.h"  // named(): the outlet's name as objectName

#include <QLineEdit>
#include <QString>
#include <Qt>

#include <memory>

class QLabel;
class QPushButton;
class QWidget;

namespace kes {

// A window of the agent's own; closing it hides it (its owner keeps it).
std::unique_ptr<QWidget> top_level_window(const char* name, const QString& title, Qt::WindowFlags extra = {});

QPushButton* push_button(QWidget* parent, const char* name, const QString& title);

// Plain text (never markup from anywhere), wrapped.
QLabel* text_label(QWidget* parent, const char* name, const QString& text = {});

// A label in a larger, bold face: a page's title.
QLabel* title_label(QWidget* parent, const char* name, const QString& text);

// A value of any length on one line, such as a path support asks for. Its
// width follows the text only up to a bound, so a long value cannot widen its
// window past the screen; what does not fit is cut from the middle, where a
// path is least telling. The cut is only drawn: the text, the tooltip, every
// selection and every copy hold the whole value. While the user selects in
// it, it shows the whole value, scrolled, so what is highlighted is what a
// copy takes. Read-only, and drawn as a label is.
class elided_line final : public QLineEdit {
    Q_OBJECT

public:
    explicit elided_line(QWidget* parent = nullptr);

    // The text as it is drawn now.
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool shows_whole() const;
    QRect text_rect() const;
    int width_for_text(int text_width) const;
};

elided_line* elided_value(QWidget* parent, const char* name);

}  // namespace kes
