#include "app/dialogs/save_progress_window.h"

#include <QApplication>
#include <QProgressDialog>

SaveProgressWindow::SaveProgressWindow(SteadyClock now, std::chrono::milliseconds delay,
                                       std::chrono::milliseconds pump_interval)
    : now_(std::move(now)), delay_(delay), pump_interval_(pump_interval) {}

SaveProgressWindow::~SaveProgressWindow() = default;

void SaveProgressWindow::Begin() {
    saving_ = true;
    cancelled_ = false;
    stage_ = SaveStage::kConnect;
    counts_ = FetchCounts{};
    began_ = now_();
    last_pump_ = began_;
}

void SaveProgressWindow::End() {
    saving_ = false;
    window_.reset();
}

bool SaveProgressWindow::CancelRequested() {
    if (!saving_) return false;
    Update();
    return cancelled_;
}

void SaveProgressWindow::Stage(SaveStage stage) {
    if (!saving_) return;
    stage_ = stage;
    Update();
}

void SaveProgressWindow::Fetched(const FetchCounts& counts) {
    if (!saving_) return;
    counts_ = counts;
    Update();
}

QProgressDialog* SaveProgressWindow::window() const { return window_.get(); }

void SaveProgressWindow::Update() {
    const auto at = now_();
    if (at - last_pump_ < pump_interval_) return;
    last_pump_ = at;
    if (window_ == nullptr && at - began_ >= delay_) {
        window_ = std::make_unique<QProgressDialog>();
        window_->setObjectName(QStringLiteral("saveProgressWindow"));
        window_->setWindowTitle(QStringLiteral("Saving the page"));
        window_->setWindowModality(Qt::ApplicationModal);
        window_->setAutoClose(false);
        window_->setAutoReset(false);
        // Shown now, by this class; not by the dialog's own timer.
        window_->setMinimumDuration(0);
        window_->setRange(0, 0);
        // Cancel, Escape and the window's close button alike.
        QObject::connect(window_.get(), &QProgressDialog::canceled, [this] { cancelled_ = true; });
        QObject::connect(window_.get(), &QDialog::rejected, [this] { cancelled_ = true; });
        window_->show();
    }
    if (window_ != nullptr) {
        // Once the page is being packed, the save is seen through: an archive never gets half a
        // page, and a cancel could no longer leave no trace.
        const bool past_return = stage_ == SaveStage::kPacking || stage_ == SaveStage::kContents;
        if (past_return && !cancelled_) window_->setCancelButton(nullptr);
        QString text = QString::fromStdString(ProgressLineText(stage_, counts_));
        if (cancelled_) text = QStringLiteral("Cancelling...");
        window_->setLabelText(text);
        if (counts_.total > 0) {
            window_->setRange(0, counts_.total);
            window_->setValue(counts_.Done());
        }
    }
    // The window answers its Cancel; nothing else takes user input while the save runs.
    QApplication::processEvents(window_ != nullptr ? QEventLoop::AllEvents
                                                   : QEventLoop::ExcludeUserInputEvents);
}
