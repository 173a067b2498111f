#include "app/dialogs/save_progress_window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <utility>

// The window itself. It stays up until the save ends, whatever the user does: Cancel, Escape and
// the close button ask for the cancel and leave it showing "Cancelling...", so that the dialog
// under it cannot be reached while the save winds down.
class SaveProgressDialog final : public QDialog {
  public:
    explicit SaveProgressDialog(std::function<void()> cancel) : cancel_(std::move(cancel)) {
        setObjectName(QStringLiteral("saveProgressWindow"));
        setWindowTitle(QStringLiteral("Saving the page"));
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("stageLabel"));
        label->setMinimumWidth(320);
        bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("resourcesBar"));
        bar->setRange(0, 0);  // busy until resources are counted
        button = new QPushButton(QStringLiteral("Cancel"), this);
        button->setObjectName(QStringLiteral("cancelButton"));
        layout->addWidget(label);
        layout->addWidget(bar);
        layout->addWidget(button, 0, Qt::AlignRight);
        QObject::connect(button, &QPushButton::clicked, [this] { cancel_(); });
    }
    // Escape and the close button.
    void reject() override { cancel_(); }

    QLabel* label;
    QProgressBar* bar;
    QPushButton* button;

  private:
    std::function<void()> cancel_;
};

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

QDialog* SaveProgressWindow::window() const { return window_.get(); }

bool SaveProgressWindow::PastReturn() const {
    // Once the page is being packed, the save is seen through: an archive never gets half a
    // page, and a cancel could no longer leave no trace.
    return !cancelled_ && (stage_ == SaveStage::kPacking || stage_ == SaveStage::kContents ||
                           stage_ == SaveStage::kIndex);
}

void SaveProgressWindow::Update() {
    const auto at = now_();
    if (at - last_pump_ < pump_interval_) return;
    last_pump_ = at;
    if (window_ == nullptr && at - began_ >= delay_) {
        window_ = std::make_unique<SaveProgressDialog>([this] {
            if (!PastReturn()) cancelled_ = true;
        });
        window_->show();
    }
    if (window_ != nullptr) {
        window_->button->setVisible(!PastReturn() && !cancelled_);
        window_->label->setText(cancelled_
                                    ? QStringLiteral("Cancelling...")
                                    : QString::fromStdString(ProgressLineText(stage_, counts_)));
        if (counts_.total > 0) {
            window_->bar->setRange(0, counts_.total);
            window_->bar->setValue(counts_.Done());
        }
    }
    // The window answers its Cancel; nothing else takes user input while the save runs.
    QApplication::processEvents(window_ != nullptr ? QEventLoop::AllEvents
                                                   : QEventLoop::ExcludeUserInputEvents);
}
