/*
 * Implements the save's reporting sinks. SaveTimings adds up time per stage from a clock it is
 * given. TerminalProgressLine rewrites one throttled terminal line, and SaveProgressTee passes
 * each Stage and Fetched call on to several sinks. SaveTimings needs Finish before Report for the
 * total to stay fixed. TerminalProgressLine needs Finish, or its destructor, to blank its line.
 * ProgressLineUserInterface calls that same Finish before each call it forwards, so nothing
 * printed lands on the partial line.
 */
#include "app/save_reporting.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>

namespace {

using Duration = std::chrono::steady_clock::duration;

// spent_ is indexed by a stage's enum value, so the stages' values must run from 0 to one below
// the size of kSaveStages.
std::size_t IndexOf(SaveStage stage) { return static_cast<std::size_t>(stage); }

// "  read           0.345 s": the name in a column wide enough for the longest.
std::string TimingLine(std::string_view name, Duration time) {
    const double seconds = std::chrono::duration<double>(time).count();
    char figure[32];
    std::snprintf(figure, sizeof figure, "%8.3f s", seconds);
    std::string line = "  " + std::string(name);
    // Pads the two spaces and the name to 16 characters before an 8-wide figure: "read" with 0.345
    // s gives "  read", ten spaces, then "   0.345 s"; a longer name is not cut but pushes the
    // figure right.
    line.resize(std::max<std::size_t>(line.size(), 16), ' ');
    return line + figure;
}

}  // namespace

SaveTimings::SaveTimings(SteadyClock now) : now_(std::move(now)) {}

void SaveTimings::EndCurrent(std::chrono::steady_clock::time_point at) {
    if (under_way_) spent_[IndexOf(current_)] += at - current_since_;
    last_ = at;
}

void SaveTimings::Stage(SaveStage stage) {
    if (finished_) return;
    const auto at = now_();
    if (!under_way_ && begun_.empty()) first_ = at;
    EndCurrent(at);
    under_way_ = true;
    current_ = stage;
    current_since_ = at;
    // A stage begun again adds to its earlier time but keeps its first place in begun_, and so its
    // place in the report.
    if (std::find(begun_.begin(), begun_.end(), stage) == begun_.end()) begun_.push_back(stage);
}

void SaveTimings::Fetched(const FetchCounts& counts) { counts_ = counts; }

void SaveTimings::Finish() {
    // With no stage begun, finished_ stays false and Total stays zero; a second call does nothing.
    if (finished_ || begun_.empty()) return;
    EndCurrent(now_());
    under_way_ = false;
    finished_ = true;
}

Duration SaveTimings::TimeIn(SaveStage stage) const {
    Duration spent = spent_[IndexOf(stage)];
    if (under_way_ && current_ == stage) spent += now_() - current_since_;
    return spent;
}

Duration SaveTimings::Total() const {
    if (begun_.empty()) return Duration::zero();
    return (finished_ ? last_ : now_()) - first_;
}

std::string SaveTimings::Report() const {
    std::string report = "Time taken:\n";
    const auto was_begun = [this](SaveStage stage) {
        return std::find(begun_.begin(), begun_.end(), stage) != begun_.end();
    };
    for (const SaveStage stage : kSaveStages) {
        // The passes ask for the resources as they go: their fetching is reported even when it
        // never ran as a stage of its own.
        const bool fetching_line = stage == SaveStage::kFetching && was_begun(SaveStage::kPasses);
        // A stage that was neither begun nor implied by the passes gets no line; an implied
        // fetching line shows 0.000 s unless fetching also ran as a stage.
        if (!was_begun(stage) && !fetching_line) continue;
        report += TimingLine(StageName(stage), TimeIn(stage));
        if (stage == SaveStage::kFetching) {
            // The counts are the last ones Fetched was given, such as " (12 from cache, 3 from
            // network, 1 failed, of 16)".
            report += " (" + std::to_string(counts_.from_cache) + " from cache, " +
                      std::to_string(counts_.from_network) + " from network, " +
                      std::to_string(counts_.failed) + " failed, of " +
                      std::to_string(counts_.total) + ")";
        }
        report += '\n';
    }
    return report + TimingLine("total", Total()) + '\n';
}

std::string ProgressLineText(SaveStage stage, const FetchCounts& counts) {
    std::string text = "Saving: " + std::string(StageName(stage));
    // With no total yet, the counts are left off; a total of 1 takes the singular "resource".
    if (counts.total > 0) {
        text += ", " + std::to_string(counts.Done()) + " of " + std::to_string(counts.total) +
                (counts.total == 1 ? " resource" : " resources");
    }
    return text;
}

TerminalProgressLine::TerminalProgressLine(std::ostream& out, SteadyClock now,
                                           std::chrono::milliseconds interval)
    : out_(out), now_(std::move(now)), interval_(interval) {}

TerminalProgressLine::~TerminalProgressLine() { Finish(); }

void TerminalProgressLine::Stage(SaveStage stage) {
    stage_ = stage;
    Draw();
}

void TerminalProgressLine::Fetched(const FetchCounts& counts) {
    counts_ = counts;
    Draw();
}

void TerminalProgressLine::Draw() {
    const auto at = now_();
    // The first draw, and the first after Finish, always happens; later ones within interval_ of
    // the last are skipped, while stage_ and counts_ keep the newest values for the next draw.
    if (drawn_ && at - last_draw_ < interval_) return;
    const std::string text = ProgressLineText(stage_, counts_);
    // A shorter line than the last leaves none of the last behind.
    std::string padded = text;
    if (padded.size() < width_) padded.resize(width_, ' ');
    // width_ only grows: after a 37-character line, a 20-character one is padded to 37 and width_
    // stays 37.
    width_ = std::max(width_, text.size());
    out_ << '\r' << padded << std::flush;
    drawn_ = true;
    last_draw_ = at;
}

void TerminalProgressLine::Finish() {
    if (!drawn_) return;
    // The trailing carriage return leaves the cursor at column 0 for whatever is printed next;
    // resetting drawn_ lets the next progress draw at once.
    out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    drawn_ = false;
    width_ = 0;
}

SaveProgressTee::SaveProgressTee(std::vector<SaveProgress*> sinks) {
    for (SaveProgress* sink : sinks) {
        // Null sinks are dropped here, so the forwarding loops need no check; the sinks are not
        // owned and must outlive the tee.
        if (sink != nullptr) sinks_.push_back(sink);
    }
}

void SaveProgressTee::Stage(SaveStage stage) {
    for (SaveProgress* sink : sinks_) sink->Stage(stage);
}

void SaveProgressTee::Fetched(const FetchCounts& counts) {
    for (SaveProgress* sink : sinks_) sink->Fetched(counts);
}

void ProgressLineUserInterface::ShowMessage(const std::string& text) {
    // Finish resets drawn_, so the next Stage or Fetched redraws the line straight away.
    line_.Finish();
    shown_.ShowMessage(text);
}

void ProgressLineUserInterface::ShowAlert(const std::string& text) {
    line_.Finish();
    shown_.ShowAlert(text);
}

void ProgressLineUserInterface::ReportComError(const Status& status) {
    line_.Finish();
    shown_.ReportComError(status);
}

int ProgressLineUserInterface::WaitForPage(const std::string& url) {
    line_.Finish();
    return shown_.WaitForPage(url);
}

bool ProgressLineUserInterface::AskYesNo(const std::string& text, const std::string& caption) {
    line_.Finish();
    return shown_.AskYesNo(text, caption);
}

void ProgressLineUserInterface::OpenInViewer(const std::string& path) {
    line_.Finish();
    shown_.OpenInViewer(path);
}

std::string ProgressLineUserInterface::AskZipFileName() {
    line_.Finish();
    return shown_.AskZipFileName();
}

void ProgressLineUserInterface::ShowNotice(const std::string& text) {
    line_.Finish();
    shown_.ShowNotice(text);
}
