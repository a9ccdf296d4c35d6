#include "sys/library.hpp"

#include <dlfcn.h>

namespace vexmor::sys {

namespace {

Error not_loaded(const char* what, const char* file_name)
{
    const char* reason = dlerror();
    return error("the {} ({}) could not be loaded: {}", what, file_name, reason ? reason : "no reason given");
}

} // namespace

Result<Library> Library::load(const char* what, const char* file_name)
{
    // Never closed: the libraries loaded here keep global state until the process ends, and
    // their functions may still run on detached threads while it does.
    void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return not_loaded(what, file_name);
    return Library(handle, what, file_name);
}

Result<void*> Library::symbol(const char* name) const
{
    dlerror(); // clears an older failure, so that the text read below is this one's
    void* address = dlsym(m_handle, name);
    if (!address)
        return not_loaded(m_what, m_file_name);
    return address;
}

void* Library::symbol_if_there(const char* name) const { return dlsym(m_handle, name); }

} // namespace vexmor::sys
