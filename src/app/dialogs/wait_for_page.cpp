/*
 * Runs the wait box as one modal pass. OnInitDialog copies the caller's URL into the edit field
 * and starts a one-second QBasicTimer, whose tick reaches OnTimer through timerEvent. OnTimer and
 * OnCancel both close the box through the base class's cancel, but only OnCancel sets Cancelled.
 * That flag is how WaitForPage tells the user's Cancel (-1) from the timeout (0).
 */
#include "app/dialogs/wait_for_page.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

#include "ui_wait_for_page.h"

namespace {
constexpr int kTickMilliseconds = 1000;
}

Oskel_PWF_Complete::Oskel_PWF_Complete(QWidget* parent)
    : ExchangeDialog(parent), ui_(std::make_unique<Ui::Oskel_PWF_Complete>()) {
    ui_->setupUi(this);
    // No title bar, above other windows, and not in the task bar.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    PlaceControls();
    ConnectStandardButtons();
}

Oskel_PWF_Complete::~Oskel_PWF_Complete() = default;

void Oskel_PWF_Complete::OnInitDialog() {
    ShownText = InputText;
    Cancelled = false;
    DoDataExchange(false);
    timer_.start(kTickMilliseconds, this);
    ui_->okButton->setFocus(Qt::OtherFocusReason);
}

void Oskel_PWF_Complete::DoDataExchange(bool to_members) {
    if (to_members) {
        ShownText = ui_->pageUrlEdit->text().toStdString();
    } else {
        ui_->pageUrlEdit->setText(QString::fromStdString(ShownText));
        // Puts the cursor at the start, so that a long URL shows its beginning rather than its
        // end.
        ui_->pageUrlEdit->setCursorPosition(0);
    }
}

void Oskel_PWF_Complete::OnCancel() {
    Cancelled = true;
    ExchangeDialog::OnCancel();
}

void Oskel_PWF_Complete::OnTimer(int) {
    // Stopped first, so that no second tick arrives while the box closes; Cancelled stays false
    // here.
    timer_.stop();
    ExchangeDialog::OnCancel();
}

void Oskel_PWF_Complete::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) {
        OnTimer(event->timerId());
    } else {
        ExchangeDialog::timerEvent(event);
    }
}

void Oskel_PWF_Complete::paintEvent(QPaintEvent* event) {
    ExchangeDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // The rectangle is shrunk by one pixel so that its right and bottom edges fall inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

int WaitForPage(const std::string& text) {
    Oskel_PWF_Complete dialog;
    dialog.InputText = text;
    if (dialog.DoModal() == QDialog::Accepted) return 1;
    return dialog.Cancelled ? -1 : 0;
}
