#pragma once

// The dialog's progress window: once a save has taken about a second, a small window shows its
// stage and the resources stored, with a Cancel button.
//
// The save runs on the GUI thread, as the message boxes it may show need. The window answers the
// user from the save's own calls: each of them (a stage, a resource, and above all the save's
// frequent questions whether it was cancelled, asked while it waits on the network or the
// browser) lets Qt handle the events that came in, at most every `pump_interval`. The window is
// application-modal, so the only thing the user can reach meanwhile is Cancel: nothing can start
// a second save or close the dialog under the save. Before the window shows, user input waits.

#include <chrono>
#include <memory>

#include "app/save_reporting.h"

class QDialog;
class SaveProgressDialog;

class SaveProgressWindow final : public CancellableProgress {
  public:
    explicit SaveProgressWindow(
        SteadyClock now = std::chrono::steady_clock::now,
        std::chrono::milliseconds delay = std::chrono::milliseconds(1000),
        std::chrono::milliseconds pump_interval = std::chrono::milliseconds(100));
    ~SaveProgressWindow() override;
    SaveProgressWindow(const SaveProgressWindow&) = delete;
    SaveProgressWindow& operator=(const SaveProgressWindow&) = delete;

    void Begin() override;
    void End() override;
    bool CancelRequested() override;
    void Stage(SaveStage stage) override;
    void Fetched(const FetchCounts& counts) override;

    // The window while it shows; null before the delay and outside a save. Its children are the
    // label "stageLabel", the progress bar "resourcesBar" and the button "cancelButton".
    QDialog* window() const;

  private:
    // Shows or updates the window once the delay has passed, and lets Qt handle the events that
    // came in, at most every pump interval.
    void Update();
    // True once the packing has begun (and nothing was cancelled before it): no cancel then.
    bool PastReturn() const;

    SteadyClock now_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds pump_interval_;
    bool saving_ = false;
    bool cancelled_ = false;
    SaveStage stage_ = SaveStage::kConnect;
    FetchCounts counts_;
    std::chrono::steady_clock::time_point began_{};
    std::chrono::steady_clock::time_point last_pump_{};
    std::unique_ptr<SaveProgressDialog> window_;
};
