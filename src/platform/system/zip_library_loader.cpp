/*
 * Loads the Dz_Ez32 ZIP library and puts its C entry points behind the ZipLibrary interface. Load
 * opens the shared library, looks up each entry point by name, and accepts the library only when
 * the five required ones exist and dzipversion reports DZ_EZ32_VERSION; otherwise it returns
 * nullptr, writing a reason to the diagnostics stream only for version problems. The wrapper owns
 * the SharedLibrary, so the function pointers stay usable while it lives.
 */
#include "platform/system/zip_library_loader.h"

#include <algorithm>
#include <utility>

#include "dz_ez32/dz_ez32.h"
#include "platform/system/shared_library.h"

namespace {

// Resolves each entry point once in the constructor; a missing one is left null, so complete()
// must hold before any call other than FailedFile.
class DzEz32Library final : public ZipLibrary {
  public:
    using StartFunction = int (*)();
    using ValueFunction = int (*)(int, int, int);
    using StringFunction = int (*)(int, int, const char*);
    using HandleFunction = int (*)(int);
    using FailedFileFunction = int (*)(int, char*, int);

    explicit DzEz32Library(std::unique_ptr<SharedLibrary> library)
        : library_(std::move(library)),
          start_(reinterpret_cast<StartFunction>(library_->Symbol("dzipstart"))),
          set_value_(reinterpret_cast<ValueFunction>(library_->Symbol("setzipvalue"))),
          set_string_(reinterpret_cast<StringFunction>(library_->Symbol("setzipstring"))),
          easy_(reinterpret_cast<HandleFunction>(library_->Symbol("dzipeasy"))),
          end_(reinterpret_cast<HandleFunction>(library_->Symbol("dzipend"))),
          failed_file_(reinterpret_cast<FailedFileFunction>(library_->Symbol("dzipfailedfile"))) {}

    bool complete() const { return start_ && set_value_ && set_string_ && easy_ && end_; }

    int DzipStart() override { return start_(); }
    int SetZipValue(int handle, int option, int value) override {
        return set_value_(handle, option, value);
    }
    int SetZipString(int handle, int option, const std::string& value) override {
        return set_string_(handle, option, value.c_str());
    }
    int DzipEasy(int handle) override { return easy_(handle); }
    int DzipEnd(int handle) override { return end_(handle); }
    std::string FailedFile(int handle) override {
        if (failed_file_ == nullptr) return {};
        // Asks for the length first with a null buffer, then copies into a buffer one byte longer
        // for the terminator; a length of 12 gives a 13-byte buffer, and the text is then cut back
        // to at most 12 characters, or fewer if the second call copied less.
        const int length = failed_file_(handle, nullptr, 0);
        if (length <= 0) return {};
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        const int copied = failed_file_(handle, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
        return text;
    }

  private:
    std::unique_ptr<SharedLibrary> library_;
    StartFunction start_;
    ValueFunction set_value_;
    StringFunction set_string_;
    HandleFunction easy_;
    HandleFunction end_;
    FailedFileFunction failed_file_;  // optional
};

}  // namespace

std::unique_ptr<ZipLibrary> DzEz32Loader::Load() {
    auto shared = SharedLibrary::Open(file_name_);
    if (!shared) return nullptr;
    using VersionFunction = int (*)();
    const auto version = reinterpret_cast<VersionFunction>(shared->Symbol("dzipversion"));
    auto library = std::make_unique<DzEz32Library>(std::move(shared));
    // An incomplete library is dropped without a message, as is one that could not be opened.
    if (!library->complete()) return nullptr;
    if (version == nullptr) {
        diagnostics_ << "kestrune: the ZIP library " << file_name_
                     << " does not say its version; this program needs version " << DZ_EZ32_VERSION
                     << ".\n";
        return nullptr;
    }
    if (const int found = version(); found != DZ_EZ32_VERSION) {
        diagnostics_ << "kestrune: the ZIP library " << file_name_ << " is of version " << found
                     << "; this program needs version " << DZ_EZ32_VERSION << ".\n";
        return nullptr;
    }
    return library;
}
