#pragma once

// Told how a save is going, so that a person waiting sees progress and `--timings` can say where
// the time went. Calls come from the thread that runs the save, in order; an implementation
// shows or records, and never changes what is saved.

#include <string_view>

// The stages of one save, in the order they begin. A save may skip some (a save that fails ends
// where it fails) and may come back to one (the passes resume after the fetching they waited for).
enum class SaveStage {
    kConnect,   // reaching the browser and finding the page
    kRead,      // reading the document (and its frames) from the browser
    kPasses,    // the markup passes over the page text
    kFetching,  // resources from the browser's cache and the network
    kPacking,   // the ZIP archive
    kContents,  // the contents file
    kIndex,     // the search index of saved pages, once the page is in its archive
};

// Every stage, in that order.
inline constexpr SaveStage kSaveStages[] = {
    SaveStage::kConnect, SaveStage::kRead,     SaveStage::kPasses, SaveStage::kFetching,
    SaveStage::kPacking, SaveStage::kContents, SaveStage::kIndex};

// A stage's name as the timings report prints it: "connect", "read", "passes", "fetching",
// "packing", "contents file", "search index".
constexpr std::string_view StageName(SaveStage stage) {
    switch (stage) {
        case SaveStage::kConnect:
            return "connect";
        case SaveStage::kRead:
            return "read";
        case SaveStage::kPasses:
            return "passes";
        case SaveStage::kFetching:
            return "fetching";
        case SaveStage::kPacking:
            return "packing";
        case SaveStage::kContents:
            return "contents file";
        case SaveStage::kIndex:
            return "search index";
    }
    return "?";
}

// Where the resources of a save came from so far. `total` is every resource the save has asked
// for up to now; it may grow (a style sheet names more) but never shrinks, and the others never
// add up to more than it.
struct FetchCounts {
    int total = 0;
    int from_cache = 0;    // the browser held it
    int from_network = 0;  // downloaded
    int failed = 0;        // no copy could be made (noted as missing)

    int Done() const { return from_cache + from_network + failed; }
    bool operator==(const FetchCounts&) const = default;
};

class SaveProgress {
  public:
    virtual ~SaveProgress() = default;
    // `stage` begins; the stage before it, if any, ends.
    virtual void Stage(SaveStage stage) = 0;
    // The counts after a resource was asked for or came in.
    virtual void Fetched(const FetchCounts& counts) = 0;
};
