#include "platform/system/shared_library.h"

#include <dlfcn.h>

#include <vector>

namespace {

// The folders the dynamic linker searches for the main program: LD_LIBRARY_PATH, the program's
// run path, the system folders. dlopen() itself searches by the run path of the object that
// calls it, which is not the program when an interceptor (a sanitizer runtime) stands between.
std::vector<std::string> ProgramSearchPath() {
    std::vector<std::string> folders;
    void* program = ::dlopen(nullptr, RTLD_NOW);
    if (program == nullptr) return folders;
    Dl_serinfo size{};
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size > 0) {
        std::vector<char> buffer(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        if (::dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 &&
            ::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                folders.emplace_back(info->dls_serpath[i].dls_name);
            }
        }
    }
    ::dlclose(program);
    return folders;
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& file_name, Unload unload,
                                                   std::string* why) {
    const int flags = RTLD_NOW | RTLD_LOCAL | (unload == Unload::kNever ? RTLD_NODELETE : 0);
    void* handle = ::dlopen(file_name.c_str(), flags);
    // The first attempt's reason: a library found but not loadable says why there.
    const char* error = handle == nullptr ? ::dlerror() : nullptr;
    std::string first_error = error != nullptr ? error : "";
    if (handle == nullptr && file_name.find('/') == std::string::npos) {
        for (const std::string& folder : ProgramSearchPath()) {
            handle = ::dlopen((folder + "/" + file_name).c_str(), flags);
            if (handle != nullptr) break;
        }
    }
    if (handle == nullptr) {
        if (why != nullptr) *why = first_error;
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }
