#include "platform/qt/qt_alert_presenter.h"

#include "platform/qt/alert_dialog.h"

#include <QLineEdit>

#include <utility>

namespace platform {

qt_alert_presenter::qt_alert_presenter() = default;

qt_alert_presenter::~qt_alert_presenter() = default;

void qt_alert_presenter::show(const alert& request, answer_handler answered) {
    waiting_.push_back({request, std::move(answered)});
    if (!shown_) show_next();
}

void qt_alert_presenter::show_next() {
    if (waiting_.empty()) return;
    waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    shown_ = std::make_unique<alert_dialog>(next.request);
    shown_answered_ = std::move(next.answered);
    alert_dialog* const dialog = shown_.get();
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog](int result) { finished(*dialog, result); });
    dialog->show();
}

void qt_alert_presenter::finished(alert_dialog& dialog, int result) {
    // A dialog answered already can still finish again before it has ended.
    if (&dialog != shown_.get()) return;
    const alert_response response = dialog.answer_for(result);
    // What was typed (a second factor's code) lives on only in the answer;
    // unlike clear(), setText() leaves no undo history holding it.
    if (dialog.field != nullptr) dialog.field->setText(QString());
    // It cannot end inside its own signal: Qt ends it once control is back
    // in the loop.
    shown_.release()->deleteLater();
    answer_handler answered = std::exchange(shown_answered_, {});
    // The handler may show an alert of its own: it waits behind those
    // already waiting.
    if (answered) answered(response);
    if (!shown_) show_next();
}

}  // namespace platform
