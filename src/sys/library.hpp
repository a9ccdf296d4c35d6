#pragma once
// Shared libraries loaded on first use instead of being linked. Every library a program links
// is mapped and relocated by the dynamic loader before main(), on every start, whether or not
// the run needs it; one that only some work needs (hashing, reading a zip archive) is loaded
// by that work instead, and a machine without it gets a failure that names it. A library
// loaded here stays loaded until the process ends. Thread-safe.

#include "sys/result.hpp"

namespace vexmor::sys {

class Library {
public:
    // Loads the library by its file name ("libzip.so.4"), with every symbol bound at once.
    // `what` names it for people ("zip library"). A failure here and in resolve reads "the
    // <what> (<file name>) could not be loaded: <the loader's reason>".
    [[nodiscard]] static Result<Library> load(const char* what, const char* file_name);

    // Looks up a function of the library as the type of `function`.
    template <typename Function>
    [[nodiscard]] Result<void> resolve(const char* name, Function*& function) const
    {
        void* address = TRY(symbol(name));
        function = reinterpret_cast<Function*>(address);
        return ok();
    }

    // Looks up a function that some versions of the library lack: null when this one does.
    template <typename Function>
    void resolve_if_there(const char* name, Function*& function) const
    {
        function = reinterpret_cast<Function*>(symbol_if_there(name));
    }

private:
    Library(void* handle, const char* what, const char* file_name)
        : m_handle(handle)
        , m_what(what)
        , m_file_name(file_name)
    {
    }
    [[nodiscard]] Result<void*> symbol(const char* name) const;
    void* symbol_if_there(const char* name) const;

    void* m_handle;
    const char* m_what;
    const char* m_file_name;
};

} // namespace vexmor::sys
