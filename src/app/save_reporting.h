#pragma once

// What a person waiting for a save is shown of it: where the time went (`--timings`), a progress
// line in a terminal, and the save's progress as a window shows it (with a Cancel there).

#include <chrono>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <string>
#include <vector>

#include "platform/save_progress.h"
#include "platform/user_interface.h"

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Records how long each stage of one save took, and the last resource counts.
class SaveTimings final : public SaveProgress {
  public:
    explicit SaveTimings(SteadyClock now = std::chrono::steady_clock::now);

    void Stage(SaveStage stage) override;
    void Fetched(const FetchCounts& counts) override;
    // The stage under way ends: the save is over.
    void Finish();

    // The time spent in `stage` so far, every time it was under way added up.
    std::chrono::steady_clock::duration TimeIn(SaveStage stage) const;
    // From the first stage's beginning to Finish (or to now, before it).
    std::chrono::steady_clock::duration Total() const;
    // The stages begun, in order, each once.
    const std::vector<SaveStage>& Begun() const { return begun_; }
    const FetchCounts& Counts() const { return counts_; }

    // The report --timings prints: a line for each stage begun (and for the fetching once the
    // passes began, since they ask for the resources), then the total, such as
    //   "kestrune: fetching       0.412 s (12 from cache, 3 from network, 1 failed)".
    std::string Report() const;

  private:
    void EndCurrent(std::chrono::steady_clock::time_point at);

    SteadyClock now_;
    std::vector<SaveStage> begun_;
    std::chrono::steady_clock::duration spent_[std::size(kSaveStages)] = {};
    bool under_way_ = false;
    SaveStage current_ = SaveStage::kConnect;
    std::chrono::steady_clock::time_point current_since_{};
    std::chrono::steady_clock::time_point first_{};
    std::chrono::steady_clock::time_point last_{};
    bool finished_ = false;
    FetchCounts counts_;
};

// The progress line's text for a save in `stage` with `counts`, such as
// "Saving: fetching, 12 of 40 resources".
std::string ProgressLineText(SaveStage stage, const FetchCounts& counts);

// A progress line for a terminal: the line is written after a carriage return, so that each
// rewrite replaces the last, at most once every `interval`, and blanked out by Finish. Only for a
// stream that is a terminal: anywhere else the carriage returns would be kept as text.
class TerminalProgressLine final : public SaveProgress {
  public:
    explicit TerminalProgressLine(
        std::ostream& out, SteadyClock now = std::chrono::steady_clock::now,
        std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    ~TerminalProgressLine() override;
    TerminalProgressLine(const TerminalProgressLine&) = delete;
    TerminalProgressLine& operator=(const TerminalProgressLine&) = delete;

    void Stage(SaveStage stage) override;
    void Fetched(const FetchCounts& counts) override;
    // Blanks out the line, once something was written; the terminal's line is as it was.
    void Finish();

  private:
    void Draw();

    std::ostream& out_;
    SteadyClock now_;
    std::chrono::milliseconds interval_;
    SaveStage stage_ = SaveStage::kConnect;
    FetchCounts counts_;
    bool drawn_ = false;
    std::size_t width_ = 0;  // of the longest line written, to blank out
    std::chrono::steady_clock::time_point last_draw_{};
};

// Passes everything on to `shown`, blanking out the progress line first wherever something is
// printed, so that no message starts behind it; the line comes back with the next progress.
class ProgressLineUserInterface final : public UserInterface {
  public:
    ProgressLineUserInterface(UserInterface& shown, TerminalProgressLine& line)
        : shown_(shown), line_(line) {}

    void ShowMessage(const std::string& text) override;
    void ShowAlert(const std::string& text) override;
    void ReportComError(const Status& status) override;
    int WaitForPage(const std::string& url) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenInViewer(const std::string& path) override;
    std::string AskZipFileName() override;
    void ShowNotice(const std::string& text) override;
    void BeginWait() override { shown_.BeginWait(); }
    void EndWait() override { shown_.EndWait(); }

  private:
    UserInterface& shown_;
    TerminalProgressLine& line_;
};

// Tells every one of its sinks (the null ones left out) what it is told.
class SaveProgressTee final : public SaveProgress {
  public:
    explicit SaveProgressTee(std::vector<SaveProgress*> sinks);
    void Stage(SaveStage stage) override;
    void Fetched(const FetchCounts& counts) override;
    bool empty() const { return sinks_.empty(); }

  private:
    std::vector<SaveProgress*> sinks_;
};

// The progress of saves shown to the person waiting, who may cancel the save there: the dialog's
// progress window. One save at a time, between Begin and End.
class CancellableProgress : public SaveProgress {
  public:
    // A save begins: nothing is cancelled yet.
    virtual void Begin() = 0;
    // The save has ended; whatever was shown of it goes.
    virtual void End() = 0;
    // True once the person asked to cancel the save begun last; false outside a save. May let
    // the window answer the person first: call it only from the thread that runs the save.
    virtual bool CancelRequested() = 0;
};

// Begins a save on `progress` (when not null) and ends it on leaving the scope.
class ScopedSaveWatch {
  public:
    explicit ScopedSaveWatch(CancellableProgress* progress) : progress_(progress) {
        if (progress_ != nullptr) progress_->Begin();
    }
    ~ScopedSaveWatch() {
        if (progress_ != nullptr) progress_->End();
    }
    ScopedSaveWatch(const ScopedSaveWatch&) = delete;
    ScopedSaveWatch& operator=(const ScopedSaveWatch&) = delete;

  private:
    CancellableProgress* progress_;
};
