/*
 * Loads the desktop module on demand and keeps the one DesktopSide that the module's entry
 * function makes, owning it until the DesktopModule is destroyed.
 */
#include "app/desktop_side.h"

#include <utility>

#include "platform/system/shared_library.h"

DesktopModule::DesktopModule(std::string file_name) : file_name_(std::move(file_name)) {}

DesktopModule::~DesktopModule() {
    // The side goes before its module.
    side_.reset();
}

Result<DesktopSide*> DesktopModule::Side(int* argc, char** argv) {
    // Later calls return the side made first, and their argc and argv are not used.
    if (side_ != nullptr) return side_.get();
    if (library_ == nullptr) {
        std::string why;
        // After a load that succeeded but found no entry, later calls look the entry up again
        // without reopening the library.
        library_ = SharedLibrary::Open(file_name_, SharedLibrary::Unload::kNever, &why);
        if (library_ == nullptr) {
            return Status(kDesktopModuleMissing, "The desktop part of the program (" + file_name_ +
                                                     ") could not be loaded: " + why);
        }
    }
    const auto make = reinterpret_cast<MakeDesktopSideFunction>(library_->Symbol(kMakeDesktopSide));
    if (make == nullptr) {
        return Status(kDesktopModuleMissing, "The desktop part of the program (" + file_name_ +
                                                 ") has no entry " + kMakeDesktopSide + ".");
    }
    // side_ takes over the raw pointer the entry returns and deletes it before library_ is
    // destroyed.
    side_.reset(make(argc, argv));
    return side_.get();
}
